#pragma once
// What gridbin prints for a short command line and for --help, written out once here for every
// test that checks it (the program's own text is not used, so a change to it shows).

#include <string>

namespace expected {

inline const std::string usage =
    "gridbin: re-classifies all values for a given class width\n"
    "usage : gridbin <ingrid> <outgrid> [-f:t|s|d]\n"
    "-f:t|d|s output format. t=text (with double precision, this is default), d=double precision, "
    "s=single precision\n";
// --help: the usage lines, then the two questions and the options that answer them, the
// GeoTIFF options and --nodata.
inline const std::string help = usage +
    "\n"
    "gridbin asks two questions, the lower limit and the class width, and reads the\n"
    "answers from standard input; or they are given as options after the two names\n"
    "(both of them), and then nothing is asked or read:\n"
    "  --lower-limit X, --lower-limit=X, -l X   the lower limit\n"
    "  --class-width Y, --class-width=Y, -w Y   the class width\n"
    "With these options -f:t|s|d may stand among them, any other argument is a usage\n"
    "error, and an output that cannot be opened ends the run (no question for another\n"
    "name). Each cell becomes floor((value - lower limit) / class width); nodata cells\n"
    "stay nodata.\n"
    "\n"
    "With GDAL support (gridbin --version tells), the input may be any one-band,\n"
    "north-up raster GDAL reads (GeoTIFF among them), and an output named *.tif or\n"
    "*.tiff without -f: is written as a GeoTIFF with the input's geotransform, nodata\n"
    "and coordinate system, and GDAL's statistics of its classes:\n"
    "  -ot Int16|Int32|Float32|Float64   its cell type (Float64); a class it cannot\n"
    "                                    hold exactly ends the run with status 7\n"
    "  -co NAME=VALUE                    a GeoTIFF creation option (repeatable),\n"
    "                                    e.g. -co COMPRESS=DEFLATE -co TILED=YES\n"
    "\n"
    "  --nodata X, --nodata=X, -a_nodata X   the nodata value of any output (without\n"
    "                                        it, the input's); a class equal to it\n"
    "                                        is told in a warning at the end\n"
    "  --allow-network-sources   a raster input (a VRT) may read sources over the\n"
    "                             network; without it they are refused (status 8)\n"
    "  --statistics FILE   after a run that succeeded, the six statistics of the\n"
    "                      classes (cell_count min_value max_value value_sum\n"
    "                      mean_value std_dev) as one line in FILE\n";

}  // namespace expected
