#pragma once
// The console side of a run: lines and numbers typed by the user or piped in by a script.
// Whatever standard input holds, memory stays bounded: an answer is kept up to
// max_answer_bytes, and what lies beyond is never stored.

#include <cstddef>
#include <cstdio>
#include <string>

namespace app {

// The longest answer kept. A file name longer than this is longer than any system accepts
// (4096 bytes on Linux; on Windows 32767 UTF-16 units, at most 98301 bytes of UTF-8), and a
// number longer than this is not taken for one.
constexpr std::size_t max_answer_bytes = 131072;

// Standard input.
struct ConsoleInput {
    std::FILE* file = nullptr;
};

// Reads one line of any length, without its line end ("\n" or "\r\n"). False when the input
// ends before any character. Of a line longer than max_answer_bytes, the first
// max_answer_bytes + 1 bytes are kept (too many to name any file) and the rest is skipped.
bool read_console_line(ConsoleInput& console, std::string& line);

// What a number answer turned out to be.
enum class AnswerKind {
    number,        // a whole word that is a number, followed by blank space or the end
    input_ended,   // standard input ended before any word
    not_a_number,  // a word that is not wholly a number ("1,5", "2abc", "10%", or too long)
};

struct NumberAnswer {
    AnswerKind kind = AnswerKind::input_ended;
    double value = 0;
    std::string word;  // the answer as given, for messages; at most max_answer_bytes + 1 bytes
};

// Reads one answer: skips blank space (line ends included), then takes the next word, which
// ends at blank space or the end of input. It is a number only when all of it reads as one,
// in the forms a formatted "%lf" read takes ("-5.5", "2e1", "0x1A", "inf", "nan"). A word
// longer than max_answer_bytes is not a number, and nothing past it is read.
NumberAnswer read_console_number(ConsoleInput& console);

// The same rule for an answer given whole (a command-line option): a number when all of
// `word` reads as one and it is at most max_answer_bytes long; an empty word is no number.
NumberAnswer number_answer(std::string word);

// The answer as a message shows it: control bytes as '?', and a word longer than 64 bytes
// cut there and followed by "...".
std::string shown_answer(const std::string& word);

}  // namespace app
