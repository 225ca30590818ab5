/*
 * Reads a user's answers from a stream, as whole lines or as words tested for being numbers, and
 * prepares an answer for display. Calls share the stream's position, and max_answer_bytes bounds
 * what is kept of an answer.
 */
#include "app/console.h"

#include <utility>

#include "grid/text/number_text.h"
#include "platform/platform.h"

namespace app {
namespace {

// EOF is ruled out first, as the cast could turn it into an ordinary character.
bool is_blank(int c)
{
    return c != EOF && grid::is_blank(static_cast<char>(c));
}

// A name cut to max_answer_bytes + 1 bytes must be one no system opens.
static_assert(max_answer_bytes >= platform::max_file_name_bytes);

}  // namespace

bool read_console_line(ConsoleInput& console, std::string& line)
{
    // Typed at a Windows console: taken as the letters typed, whatever its code page.
    switch (platform::read_terminal_line(console.file, line, max_answer_bytes + 1)) {
    case platform::TerminalLine::line: return true;
    case platform::TerminalLine::end: return false;
    case platform::TerminalLine::not_a_terminal: break;
    }
    line.clear();
    bool got_any = false;
    bool cut = false;
    for (int c = std::fgetc(console.file); c != EOF; c = std::fgetc(console.file)) {
        got_any = true;
        if (c == '\n')
            break;
        // Keeps one byte beyond the limit, which marks the line as too long; the rest is read and
        // dropped.
        if (line.size() <= max_answer_bytes)
            line.push_back(static_cast<char>(c));
        else
            cut = true;
    }
    // A cut line keeps its last byte, or it could shrink to an allowed length.
    if (!cut && !line.empty() && line.back() == '\r')
        line.pop_back();
    // An empty line gives true; false means the input had ended.
    return got_any;
}

NumberAnswer read_console_number(ConsoleInput& console)
{
    NumberAnswer answer;
    int c = std::fgetc(console.file);
    while (is_blank(c))
        c = std::fgetc(console.file);
    if (c == EOF)
        return answer;
    answer.kind = AnswerKind::not_a_number;
    // The blank that ends the word is read with it, as nothing else is read after an answer.
    while (c != EOF && !is_blank(c)) {
        answer.word.push_back(static_cast<char>(c));
        // Stops inside the word, leaving the rest unread.
        if (answer.word.size() > max_answer_bytes)
            return answer;
        c = std::fgetc(console.file);
    }
    return number_answer(std::move(answer.word));
}

NumberAnswer number_answer(std::string word)
{
    NumberAnswer answer;
    answer.kind = AnswerKind::not_a_number;
    answer.word = std::move(word);
    if (answer.word.size() > max_answer_bytes)
        return answer;
    const char* const first = answer.word.data();
    if (grid::parse_number_word(first, first + answer.word.size(), answer.value))
        answer.kind = AnswerKind::number;
    return answer;
}

std::string shown_answer(const std::string& word)
{
    constexpr std::size_t most_shown = 64;
    std::string shown;
    for (std::size_t i = 0; i < word.size() && i < most_shown; ++i) {
        // Unsigned, so that bytes from 0x80 up do not compare as below 0x20 and stay as they are.
        const auto byte = static_cast<unsigned char>(word[i]);
        shown.push_back(byte < 0x20 || byte == 0x7f ? '?' : word[i]);
    }
    if (word.size() > most_shown)
        shown += "...";
    return shown;
}

}  // namespace app
