#pragma once
// gridbin's command line as one record, parsed before any file is opened.
//
//   gridbin <ingrid> <outgrid> [-f:t|s|d] [named options]
//
// The two names come first. Without a named option, the third argument alone chooses the output
// encoding (see parse_format_option) and the arguments after it are ignored, which the scripts
// written for the three-argument form rely on. The named options may stand anywhere after the
// names, in any order:
//   --lower-limit X, --lower-limit=X, -l X   the answer to the lower-limit question
//   --class-width Y, --class-width=Y, -w Y   the answer to the class-width question
//   -f:t|s|d                                  the output encoding, also after the third place
//   -ot Int16|Int32|Float32|Float64           a GeoTIFF output's cell type (any letter case)
//   -co NAME=VALUE                            a GeoTIFF creation option, repeatable (or NAME:VALUE)
//   --nodata X, --nodata=X, -a_nodata X       the output's nodata value
//   --allow-network-sources                   a raster input may read sources over the network
//   --statistics FILE, --statistics=FILE      the six statistics of the classes written into FILE
// Once a named option is given, every argument must be one of them (a -f: option at most once,
// each answer, -ot and --nodata at most once, and both answers or neither); otherwise the
// command line is a usage error. An output named *.tif or *.tiff (any letter case) is a GeoTIFF
// unless a -f: option names the encoding.

#include <optional>
#include <string>
#include <vector>

#include "grid/gdal/raster_rules.h"
#include "grid/base/grid_header.h"

namespace app {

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
    bool allow_network_sources = false;         // --allow-network-sources
    std::optional<std::string> statistics_file;  // --statistics
};

enum class OptionsParse { ok, usage };

// The output encoding chosen by the third argument, if any: "-f:" anywhere in it selects
// by the first character after the argument's first ':' ('s' single, 'd' double); anything
// else, or no third argument, gives text.
grid::GridEncoding parse_format_option(int argc, const char* const* argv);

// True when `name` ends in ".tif" or ".tiff", in any letter case: a GeoTIFF output.
bool names_geotiff(const std::string& name);

// Fills `options` from argv (argv[0] the program name, at least the two names present).
// usage when the named options do not fit the rules above.
OptionsParse parse_options(int argc, const char* const* argv, Options& options);

}  // namespace app
