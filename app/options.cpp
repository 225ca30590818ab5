#include "app/options.h"

#include <cstring>

namespace app {
namespace {

using grid::GridEncoding;

// The encoding a -f: option names by the character after its first ':'.
GridEncoding format_after_colon(const char* option)
{
    const char* rest = std::strchr(option, ':') + 1;
    if (*rest == 's')
        return GridEncoding::single;
    if (*rest == 'd')
        return GridEncoding::double_;
    return GridEncoding::text;
}

enum class Match { none, taken, invalid };

// A named option with a value: `long_name` followed by "=VALUE" or by VALUE as the next
// argument, or `short_name` followed by VALUE. A second one, or one without its value, is
// invalid.
Match take_value(int argc, const char* const* argv, int& i, const char* long_name, const char* short_name,
                 std::optional<std::string>& value)
{
    const char* argument = argv[i];
    const std::size_t length = std::strlen(long_name);
    const bool joined = std::strncmp(argument, long_name, length) == 0 && argument[length] == '=';
    const bool separate = std::strcmp(argument, long_name) == 0 || std::strcmp(argument, short_name) == 0;
    if (!joined && !separate)
        return Match::none;
    if (value || (separate && i + 1 >= argc))
        return Match::invalid;
    value = joined ? argument + length + 1 : argv[++i];
    return Match::taken;
}

}  // namespace

GridEncoding parse_format_option(int argc, const char* const* argv)
{
    if (argc < 4 || !std::strstr(argv[3], "-f:"))
        return GridEncoding::text;
    return format_after_colon(argv[3]);
}

OptionsParse parse_options(int argc, const char* const* argv, Options& options)
{
    options.input_name = argv[1];
    options.output_name = argv[2];
    bool named = false;       // a named option was given: every argument then counts
    bool misfit = false;      // an argument that is no option, or a second -f:
    int formats = 0;
    // A further named option is one more match here (a repeatable one appending its values).
    for (int i = 3; i < argc; ++i) {
        Match match = take_value(argc, argv, i, "--lower-limit", "-l", options.lower_limit);
        if (match == Match::none)
            match = take_value(argc, argv, i, "--class-width", "-w", options.class_width);
        if (match != Match::none) {
            named = true;
            misfit = misfit || match == Match::invalid;
            continue;
        }
        // The third argument as it always counted; after it, only a word that starts so.
        const bool format = i == 3 ? std::strstr(argv[i], "-f:") != nullptr : std::strncmp(argv[i], "-f:", 3) == 0;
        if (format && formats++ == 0)
            options.output_encoding = format_after_colon(argv[i]);
        misfit = misfit || !format || formats > 1;
    }
    if (!named) {
        // As before the named options: the third argument alone, the rest ignored.
        options.output_encoding = parse_format_option(argc, argv);
        return OptionsParse::ok;
    }
    if (misfit || options.lower_limit.has_value() != options.class_width.has_value())
        return OptionsParse::usage;
    return OptionsParse::ok;
}

}  // namespace app
