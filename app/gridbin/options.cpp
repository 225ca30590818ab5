#include "app/gridbin/options.h"

#include <cstring>
#include <initializer_list>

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
    for (grid::CellType each : grid::cell_types) {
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

// -of with GTiff or COG (in any letter case), at most once.
Match take_output_format(int argc, const char* const* argv, int& i, std::optional<OutputFormat>& format)
{
    if (std::strcmp(argv[i], "-of") != 0)
        return Match::none;
    if (format || i + 1 >= argc)
        return Match::invalid;
    const char* name = argv[++i];
    if (grid::same_letters(name, "GTiff"))
        format = OutputFormat::gtiff;
    else if (grid::same_letters(name, "COG"))
        format = OutputFormat::cog;
    else
        return Match::invalid;
    return Match::taken;
}

// --config with its KEY and VALUE, as GDAL's tools take it; repeatable.
Match take_config(int argc, const char* const* argv, int& i, std::vector<std::pair<std::string, std::string>>& config)
{
    if (std::strcmp(argv[i], "--config") != 0)
        return Match::none;
    if (i + 2 >= argc || argv[i + 1][0] == '\0')
        return Match::invalid;
    config.emplace_back(argv[i + 1], argv[i + 2]);
    i += 2;
    return Match::taken;
}

// --threads with a whole number from 1 to most_threads (digits only), at most once.
Match take_threads(int argc, const char* const* argv, int& i, int& threads)
{
    std::optional<std::string> value;
    const Match match = take_value(argc, argv, i, "--threads", "--threads", value);
    if (match != Match::taken)
        return match;
    if (threads != 0 || value->empty() || value->size() > 4)
        return Match::invalid;
    int count = 0;
    for (char digit : *value) {
        if (digit < '0' || digit > '9')
            return Match::invalid;
        count = count * 10 + (digit - '0');
    }
    if (count < 1 || count > most_threads)
        return Match::invalid;
    threads = count;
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

// One named option at argv[i] (and its value), into `options`.
Match take_named(int argc, const char* const* argv, int& i, Options& options)
{
    // A further named option is one more match here (a repeatable one appending its values).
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
        match = take_flag(argv[i], "-q", options.quiet);
    if (match == Match::none)
        match = take_flag(argv[i], "--quiet", options.quiet);
    if (match == Match::none)
        match = take_config(argc, argv, i, options.config);
    if (match == Match::none)
        match = take_output_format(argc, argv, i, options.output_format);
    if (match == Match::none)
        match = take_value(argc, argv, i, "--statistics", "--statistics", options.statistics_file);
    if (match == Match::none)
        match = take_threads(argc, argv, i, options.threads);
    return match;
}

// An argument that looks like a long option but is none of gridbin's. Where a name may stand,
// --help and --version are names: they are requests only as the one argument.
bool is_unknown_word(const char* argument, bool name_place)
{
    if (std::strncmp(argument, "--", 2) != 0)
        return false;
    return !name_place || (std::strcmp(argument, "--help") != 0 && std::strcmp(argument, "--version") != 0);
}

// True when the extension after the name's last dot is one of `extensions`, in any letter case.
bool extension_is_one_of(const std::string& name, std::initializer_list<const char*> extensions)
{
    const std::size_t dot = name.find_last_of("./\\");
    if (dot == std::string::npos || name[dot] != '.')
        return false;
    const char* extension = name.c_str() + dot + 1;
    for (const char* each : extensions) {
        if (grid::same_letters(extension, each))
            return true;
    }
    return false;
}

}  // namespace

bool names_geotiff(const std::string& name)
{
    return extension_is_one_of(name, {"tif", "tiff", "gtif", "gtiff"});
}

bool names_other_raster(const std::string& name)
{
    // The extensions of GDAL's common raster drivers, bar GeoTIFF's and those of the grids
    // gridbin writes itself (.asc, and .grd, .flt, .dbl, .bin as its users name them).
    return extension_is_one_of(
        name, {"img", "vrt", "nc", "jp2", "j2k", "png", "jpg", "jpeg", "gif", "bmp", "webp", "hdf", "hdf4", "h4",
               "hdf5", "h5", "he5", "kea", "ntf", "nitf", "ecw", "sid", "rst", "rsw", "mbtiles", "gpkg", "pix",
               "sdat", "sgrd", "hgt", "ter", "mrf", "grb", "grb2", "grib", "grib2", "ers", "cub", "gsb", "gtx", "byn",
               "bil", "bsq", "bip", "bt", "lan", "pgm", "ppm", "pnm", "xpm", "zarr", "kro"});
}

GridEncoding parse_format_option(int argc, const char* const* argv)
{
    if (argc < 4 || !std::strstr(argv[3], "-f:"))
        return GridEncoding::text;
    return format_after_colon(argv[3]);
}

OptionsParse parse_options(int argc, const char* const* argv, Options& options)
{
    int names = 0;
    bool named = false;       // a named option was given: every argument then counts
    bool misfit = false;      // an argument that is no option, or a second -f:
    int formats = 0;
    for (int i = 1; i < argc; ++i) {
        switch (take_named(argc, argv, i, options)) {
        case Match::taken: named = true; continue;
        case Match::invalid: named = misfit = true; continue;
        case Match::none: break;
        }
        const char* argument = argv[i];
        // Before the names, a -f: option starts with it; just after them (the third argument,
        // as parse_format_option reads it) it holds "-f:" anywhere; after that it starts with it.
        const bool format = names < 2 || i > 3 ? std::strncmp(argument, "-f:", 3) == 0
                                               : std::strstr(argument, "-f:") != nullptr;
        if (format) {
            named = named || names < 2;
            if (formats++ == 0)
                options.output_encoding = format_after_colon(argument);
            misfit = misfit || formats > 1;
            continue;
        }
        if (is_unknown_word(argument, names < 2)) {
            options.unknown_word = argument;
            return OptionsParse::unknown_word;
        }
        if (names < 2) {
            (names++ == 0 ? options.input_name : options.output_name) = argument;
            // An option before the second name: the command line is of the named form.
            named = named || i > names;
            continue;
        }
        misfit = true;
    }
    if (names < 2)
        return OptionsParse::usage;
    if (!named) {
        // Without named options: the third argument alone, the rest ignored.
        options.output_encoding = parse_format_option(argc, argv);
        formats = argc >= 4 && std::strstr(argv[3], "-f:") ? 1 : 0;
    } else if (misfit || options.lower_limit.has_value() != options.class_width.has_value()) {
        return OptionsParse::usage;
    }
    if (options.output_format && formats > 0)
        return OptionsParse::usage;
    options.format_given = formats > 0;
    if ((formats == 0 && names_geotiff(options.output_name)) || options.output_format)
        options.output_encoding = GridEncoding::gdal;
    return OptionsParse::ok;
}

}  // namespace app
