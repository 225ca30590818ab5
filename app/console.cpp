#include "app/console.h"

#include "grid/number_text.h"
#include "grid/platform.h"

namespace app {
namespace {

bool is_blank(int c)
{
    return c != EOF && grid::is_blank(static_cast<char>(c));
}

}  // namespace

bool read_console_line(ConsoleInput& console, std::string& line)
{
    if (console.pending.empty()) {
        // Typed at a Windows console: taken as the letters typed, whatever its code page.
        switch (grid::read_terminal_line(console.file, line)) {
        case grid::TerminalLine::line: return true;
        case grid::TerminalLine::end: return false;
        case grid::TerminalLine::not_a_terminal: break;
        }
    }
    line = std::move(console.pending);
    console.pending.clear();
    bool got_any = !line.empty();
    for (int c = std::fgetc(console.file); c != EOF; c = std::fgetc(console.file)) {
        got_any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return got_any;
}

bool read_console_number(ConsoleInput& console, double& value)
{
    std::string word = std::move(console.pending);
    console.pending.clear();
    if (word.empty()) {
        int c = std::fgetc(console.file);
        while (c != EOF && is_blank(c))
            c = std::fgetc(console.file);
        while (c != EOF && !is_blank(c)) {
            word.push_back(static_cast<char>(c));
            c = std::fgetc(console.file);
        }
    }
    const char* const first = word.data();
    const grid::ParsedNumber number = grid::parse_number(first, first + word.size());
    console.pending = word.substr(static_cast<std::size_t>(number.end - first));
    if (!number.ok)
        return false;
    value = number.value;
    return true;
}

}  // namespace app
