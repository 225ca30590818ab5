/*
 * Builds two constant strings, a short usage text and the full help text, for tests to compare
 * with output. The help string is the usage string plus one long literal, so both begin with the
 * same lines and an edit to the first reaches both. For that reason usage has to stay defined
 * above help: initialization follows the order of definition. Both are inline variables, so
 * several test sources can include the header and share one object of each. Adjacent literals join
 * before the + is applied, and an output line ends just where \n stands, so a blank source line
 * between literals adds nothing to the text.
 */
#pragma once
// What gridbin prints for a short command line and for --help, written out once here for every
// test that checks it (the program's own text is not used, so a change to it shows).

#include <string>

namespace expected {

// Four literals give three lines of output. The third ends in a blank and no line feed, so the
// last line runs on as "d=double precision, s=single precision"; a line feed added there would
// split it, and a lost blank would join the words. The letters' two orders, t|s|d in the usage
// line and t|d|s below it, are both part of the expected text. The string ends in a line feed and
// help opens its own part with another, which makes the empty line between the two.
inline const std::string usage =
    "gridbin: re-classifies all values for a given class width\n"
    "usage : gridbin <ingrid> <outgrid> [-f:t|s|d]\n"
    "-f:t|d|s output format. t=text (with double precision, this is default), d=double precision, "
    "s=single precision\n";
// --help: the usage lines, then the two questions and the options that answer them, where
// options stand, -q, the GeoTIFF options and --nodata.
inline const std::string help = usage +
    "\n"
    "gridbin asks two questions, the lower limit and the class width, and reads the\n"
    "answers from standard input; or they are given as options (both of them), and\n"
    "then nothing is asked or read:\n"
    "  --lower-limit X, --lower-limit=X, -l X   the lower limit\n"
    "  --class-width Y, --class-width=Y, -w Y   the class width\n"
    "Options may stand before, between and after the names, which are the first two\n"
    "arguments that are neither options nor their values. With these options\n"
    "-f:t|s|d may stand among them, any other argument is a usage error, and an\n"
    "output that cannot be opened ends the run (no question for another name). A\n"
    "word that starts with -- and is no option is always a usage error. Each cell\n"
    "becomes floor((value - lower limit) / class width); nodata cells stay nodata.\n"
    "  -q, --quiet   no prompts' text and no progress dots; errors and warnings stay\n"
    "\n"
    "With GDAL support (gridbin --version tells), the input may be any one-band,\n"
    "north-up raster GDAL reads (GeoTIFF among them), and an output named *.tif,\n"
    "*.tiff, *.gtif or *.gtiff without -f: is written as a GeoTIFF with the input's\n"
    "geotransform, nodata, coordinate system, AREA_OR_POINT, band description and\n"
    "unit, and GDAL's statistics of its classes. Any other name is written as Esri\n"
    "ASCII text, with a warning where GDAL takes it for another format (.img, .vrt):\n"
    "  -ot Byte|UInt16|UInt32|Int16|Int32|Float32|Float64\n"
    "                                    its cell type (Float64); a class it cannot\n"
    "                                    hold exactly ends the run with status 7\n"
    "  -co NAME=VALUE                    a GeoTIFF creation option (repeatable),\n"
    "                                    e.g. -co COMPRESS=DEFLATE -co TILED=YES\n"
    "  -of GTiff|COG                     a GeoTIFF whatever the name, or a Cloud\n"
    "                                    Optimized GeoTIFF (overviews by NEAREST)\n"
    "\n"
    "  --nodata X, --nodata=X, -a_nodata X   the nodata value of any output (without\n"
    "                                        it, the input's); a class equal to it\n"
    "                                        is told in a warning at the end\n"
    "  --allow-network-sources   a raster input (a VRT) may read sources over the\n"
    "                             network; without it they are refused (status 8)\n"
    "  --config KEY VALUE        a GDAL configuration option (repeatable), e.g.\n"
    "                             --config AWS_S3_ENDPOINT host:9000\n"
    "  --threads N               threads (1 to 1024; without it every usable CPU): a\n"
    "                             text or binary grid of 64 MiB and more is read,\n"
    "                             classified and written on N, the same bytes; GDAL\n"
    "                             compresses a GeoTIFF's blocks on N, unless\n"
    "                             GDAL_NUM_THREADS or -co NUM_THREADS= says otherwise\n"
    "An input may be a path of GDAL's virtual file systems (/vsis3/bucket/dem.asc,\n"
    "/vsizip/tiles.zip/dem.tif, /vsicurl/https://host/dem.dbl, ...), read as a\n"
    "local file is. An output on /vsis3/, /vsigs/ or /vsiaz/ is written whole in\n"
    "TMPDIR (or /tmp) and uploaded only when the run has succeeded.\n"

    "  --statistics FILE   after a run that succeeded, the six statistics of the\n"
    "                      classes (cell_count min_value max_value value_sum\n"
    "                      mean_value std_dev) as one line in FILE\n";

}  // namespace expected
