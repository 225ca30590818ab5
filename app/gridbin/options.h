#pragma once
// gridbin's command line as one record, parsed before any file is opened.
//
//   gridbin [named options] <ingrid> <outgrid> [-f:t|s|d] [named options]
//
// The names are the first two arguments that are neither options nor their values. Without a
// named option, the third argument alone chooses the output encoding (see parse_format_option)
// and the arguments after it are ignored, which the scripts written for the three-argument form
// rely on; only a word that starts with "--" and is no option of gridbin is refused there too
// (an option misspelt would be ignored, and its answer asked for instead). The named options
// may stand before the names, between them and after them, in any order:
//   --lower-limit X, --lower-limit=X, -l X   the answer to the lower-limit question
//   --class-width Y, --class-width=Y, -w Y   the answer to the class-width question
//   -f:t|s|d                                  the output encoding, also after the third place
//   -ot Byte|UInt16|UInt32|Int16|Int32|Float32|Float64   a GeoTIFF output's cell type (any
//                                             letter case)
//   -co NAME=VALUE                            a GeoTIFF creation option, repeatable (or NAME:VALUE)
//   -of GTiff|COG                             a GeoTIFF output, or a Cloud Optimized one (any letter
//                                             case), whatever the name; not with a -f: option
//   --nodata X, --nodata=X, -a_nodata X       the output's nodata value
//   --allow-network-sources                   a raster input may read sources over the network
//   --config KEY VALUE                        a GDAL configuration option, repeatable
//   --statistics FILE, --statistics=FILE      the six statistics of the classes written into FILE
//   --threads N, --threads=N                  the threads of a large text or binary grid's rows
//                                             and of GDAL's GeoTIFF blocks: a whole number from
//                                             1 to most_threads
//   -q, --quiet                               no prompts' text, no progress dots
// Once a named option is given (or a -f: option stands before a name), every argument must be
// one of them (a -f: option at most once, each answer, -ot, --nodata and each flag at most once,
// and both answers or neither); otherwise the command line is a usage error. Where a name may
// stand, --help and --version are names (they are requests only as the one argument). An output
// named *.tif, *.tiff, *.gtif or *.gtiff (any letter case) is a GeoTIFF unless a -f: option
// names the encoding.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grid/gdal/raster_rules.h"
#include "grid/base/grid_header.h"

namespace app {

// The most threads --threads takes.
constexpr int most_threads = 1024;

// The raster format -of names.
enum class OutputFormat { gtiff, cog };

struct Options {
    std::string input_name;
    std::string output_name;
    grid::GridEncoding output_encoding = grid::GridEncoding::text;
    // The answers as given on the command line, not yet read as numbers; both or neither.
    std::optional<std::string> lower_limit;
    std::optional<std::string> class_width;
    std::optional<std::string> nodata;          // --nodata, not yet read as a number
    std::optional<grid::CellType> cell_type;    // -ot
    std::vector<std::string> creation_options;  // -co, in their order
    std::optional<OutputFormat> output_format;  // -of
    bool allow_network_sources = false;         // --allow-network-sources
    // --config KEY VALUE, in their order: GDAL's configuration options.
    std::vector<std::pair<std::string, std::string>> config;
    int threads = 0;                            // --threads; 0: every usable CPU
    bool quiet = false;                         // -q, --quiet
    bool format_given = false;                  // a -f: option chose the encoding
    std::string unknown_word;                   // the word of OptionsParse::unknown_word
    std::optional<std::string> statistics_file;  // --statistics
};

// usage: the command line does not fit the rules above; unknown_word: it holds a word that
// starts with "--" and is no option of gridbin (`unknown_word` names it).
enum class OptionsParse { ok, usage, unknown_word };

// The output encoding chosen by the third argument, if any: "-f:" anywhere in it selects
// by the first character after the argument's first ':' ('s' single, 'd' double); anything
// else, or no third argument, gives text.
grid::GridEncoding parse_format_option(int argc, const char* const* argv);

// True when `name` ends in ".tif", ".tiff", ".gtif" or ".gtiff", in any letter case: a GeoTIFF
// output.
bool names_geotiff(const std::string& name);

// True when `name` ends in an extension that GDAL's tools take for a raster format other than
// GeoTIFF (".img", ".vrt", ".nc", ".jp2", ...; any letter case): such an output, written as
// Esri ASCII text, is told so in a warning.
bool names_other_raster(const std::string& name);

// Fills `options` from argv (argv[0] the program name).
OptionsParse parse_options(int argc, const char* const* argv, Options& options);

}  // namespace app
