#pragma once
// Inputs by name, local or virtual: a path of GDAL's virtual file systems (/vsis3/bucket/dem.asc,
// /vsizip/tiles.zip/dem.asc, /vsicurl/https://...) is read through GDAL's VSI layer as a stream
// (platform::open_call_stream), so that the probe and every reader take it as they take a local
// file; any other name is a local file. Without GDAL support every name is local.

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace grid {

// True when `name` is a path of GDAL's virtual file systems ("/vsi", letters, '/': /vsistdin/
// too, which the source checks refuse as a pipe) and this build reads them (GDAL support).
bool virtual_input_name(const std::string& name);

// The regular virtual file `name` opened for binary reading; nullptr with GDAL's reason in
// `error` ("not found", "not a regular file", a server's or curl's message).
std::FILE* open_virtual_input(const std::string& name, std::string& error);

// platform::open_input_file, or open_virtual_input for a virtual name (binary: no line ends
// are translated there).
std::FILE* open_grid_input(const std::string& name, bool text);

// platform::open_regular_file, or for a virtual name: `missing` when GDAL finds nothing there,
// `failed` for anything but a regular file or a failed open.
std::FILE* open_grid_regular(const std::string& name, platform::ReadOpen& result);

// True when the virtual path `name` is a regular file.
bool virtual_regular_file(const std::string& name);

}  // namespace grid
