#pragma once
// The console side of a run: lines and numbers typed by the user or piped in by a script.

#include <cstdio>
#include <string>

namespace app {

// Standard input, with what a number read left unread of its word (as a formatted read
// leaves the rest of "10abc" in the stream for the next read).
struct ConsoleInput {
    std::FILE* file = nullptr;
    std::string pending;
};

// Reads one line of any length, without its line end ("\n" or "\r\n"). False when the input
// ends before any character.
bool read_console_line(ConsoleInput& console, std::string& line);

// Reads one number as a formatted "%lf" read would: skips whitespace (line ends included),
// then takes the longest number at the start of the next word. False when the input ends
// first or the word does not start with a number; the value is then left alone.
bool read_console_number(ConsoleInput& console, double& value);

}  // namespace app
