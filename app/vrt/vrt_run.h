#pragma once
// One run of gridbin-vrt: writes a GDAL virtual raster (VRT) beside a binary grid, so that
// GDAL and QGIS open the grid as it stands. Reads nothing but the grid's header and its size.
//
//   gridbin-vrt <grid> [<vrt>] [-f:s|d]      (default <vrt>: <grid>.vrt)
//   gridbin-vrt --help | -h | --version
//
// The encoding is the one the option names; else the one gridbin would recognise the grid as
// (grid/detect.h): by its nodata value -9999, else by a header of whole ncols and nrows that
// describes exactly the file's size, as gridbin's binary outputs of another nodata value are.
// The coordinate system in the grid's .prj, when it has one, goes into the VRT's SRS.
// Everything is printed on `out`; nothing on standard error.

#include <cstdio>

namespace app {

// Exit statuses (the manual page lists each with its message).
constexpr int vrt_status_ok = 0;            // written, or the usage or version printed
constexpr int vrt_status_failed = 1;        // usage, or a header cut short
constexpr int vrt_status_no_cells = 2;      // a header that describes no cells
constexpr int vrt_status_no_memory = 3;     // any memory cannot be allocated (see last_resort.h)
constexpr int vrt_status_write_failed = 4;  // the VRT cannot be written, is the grid itself or
                                            // its .prj, or the grid's name cannot go into XML
constexpr int vrt_status_grid_short = 5;    // the grid ends before the cells its header describes
constexpr int vrt_status_bad_input = 98;    // the grid cannot be opened (or is no regular file),
                                            // is a text grid, its encoding is unknown, or its
                                            // .prj cannot be read or is not text XML can carry

// Runs gridbin-vrt with `argv` (argv[0] the program name).
int vrt_run(int argc, const char* const* argv, std::FILE* out);

}  // namespace app
