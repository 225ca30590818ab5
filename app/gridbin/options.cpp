#include "app/gridbin/options.h"

#include <cstring>

#include "grid/base/ascii_case.h"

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

// -ot with its type, as GDAL names the types (in any letter case).
Match take_cell_type(int argc, const char* const* argv, int& i, std::optional<grid::CellType>& type)
{
    if (std::strcmp(argv[i], "-ot") != 0)
        return Match::none;
    if (type || i + 1 >= argc)
        return Match::invalid;
    const char* name = argv[++i];
    for (grid::CellType each : {grid::CellType::float64, grid::CellType::float32, grid::CellType::int32,
                                grid::CellType::int16}) {
        if (grid::same_letters(name, grid::cell_type_name(each))) {
            type = each;
            return Match::taken;
        }
    }
    return Match::invalid;
}

// -co with its NAME=VALUE or NAME:VALUE (GDAL ends the name at the first of the two), passed to
// GDAL as given.
Match take_creation_option(int argc, const char* const* argv, int& i, std::vector<std::string>& options)
{
    if (std::strcmp(argv[i], "-co") != 0)
        return Match::none;
    if (i + 1 >= argc)
        return Match::invalid;
    const std::string option = argv[++i];
    const std::size_t separator = grid::creation_option_separator(option);
    if (separator == std::string::npos || separator == 0)
        return Match::invalid;
    options.push_back(option);
    return Match::taken;
}

// A flag: `name` alone, at most once.
Match take_flag(const char* argument, const char* name, bool& flag)
{
    if (std::strcmp(argument, name) != 0)
        return Match::none;
    if (flag)
        return Match::invalid;
    flag = true;
    return Match::taken;
}

}  // namespace

bool names_geotiff(const std::string& name)
{
    const std::size_t dot = name.find_last_of("./\\");
    if (dot == std::string::npos || name[dot] != '.')
        return false;
    const char* extension = name.c_str() + dot + 1;
    return grid::same_letters(extension, "tif") || grid::same_letters(extension, "tiff");
}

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
        if (match == Match::none)
            match = take_value(argc, argv, i, "--nodata", "-a_nodata", options.nodata);
        if (match == Match::none)
            match = take_cell_type(argc, argv, i, options.cell_type);
        if (match == Match::none)
            match = take_creation_option(argc, argv, i, options.creation_options);
        if (match == Match::none)
            match = take_flag(argv[i], "--allow-network-sources", options.allow_network_sources);
        if (match == Match::none)
            match = take_value(argc, argv, i, "--statistics", "--statistics", options.statistics_file);
        if (match != Match::none) {
            named = true;
            misfit = misfit || match == Match::invalid;
            continue;
        }
        // The third argument as parse_format_option reads it ("-f:" anywhere); after it, only a
        // word that starts with "-f:".
        const bool format = i == 3 ? std::strstr(argv[i], "-f:") != nullptr : std::strncmp(argv[i], "-f:", 3) == 0;
        if (format && formats++ == 0)
            options.output_encoding = format_after_colon(argv[i]);
        misfit = misfit || !format || formats > 1;
    }
    if (!named) {
        // Without named options: the third argument alone, the rest ignored.
        options.output_encoding = parse_format_option(argc, argv);
        formats = argc >= 4 && std::strstr(argv[3], "-f:") ? 1 : 0;
    } else if (misfit || options.lower_limit.has_value() != options.class_width.has_value()) {
        return OptionsParse::usage;
    }
    if (formats == 0 && names_geotiff(options.output_name))
        options.output_encoding = GridEncoding::gdal;
    return OptionsParse::ok;
}

}  // namespace app
