#pragma once
// Files read through GDAL's virtual file systems (/vsis3/, /vsicurl/, /vsizip/, ... and chains of
// them) byte by byte, so that gridbin's own readers take text and binary grids from them; and
// GDAL's configuration options from the command line. Part of the GDAL seam (gdal_grid.h): the
// functions live in the module (gdal_vsi.cpp) and answer as absent without GDAL.

#include <cstddef>
#include <string>

namespace grid {

// What is at a virtual path.
enum class VirtualKind { missing, regular, other };

struct VirtualStat {
    VirtualKind kind = VirtualKind::missing;
    long long size = -1;  // bytes of a regular file
};

// The path `name` as GDAL sees it: missing (or unreachable), a regular file, or something else
// (a folder, a prefix of a bucket).
VirtualStat gdal_virtual_stat(const std::string& name);

struct VirtualOpen {
    void* handle = nullptr;  // set when opened; read, seek and close with the calls below
    long long size = -1;
    std::string error;       // GDAL's reason when it is not opened
};

// Opens the regular file `name` for reading through GDAL. Not opened, with GDAL's reason (the
// server's message, an HTTP status, curl's error) or "not found", "not a regular file".
VirtualOpen gdal_virtual_open(const std::string& name);

std::size_t gdal_virtual_read(void* handle, char* buffer, std::size_t size);
bool gdal_virtual_seek(void* handle, long long offset, int whence, long long& position);
bool gdal_virtual_close(void* handle);

// The local file that a virtual path reads (the archive of /vsizip/, /vsigzip/, /vsitar/); empty
// for a path over the network or in memory.
std::string gdal_virtual_local_file(const std::string& name);

// Sets the GDAL configuration option `key` to `value` for the rest of the process, as GDAL's own
// tools' --config does. False without GDAL support.
bool gdal_set_config(const std::string& key, const std::string& value);

}  // namespace grid
