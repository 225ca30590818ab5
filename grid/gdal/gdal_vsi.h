#pragma once
// Files read through GDAL's virtual file systems (/vsis3/, /vsicurl/, /vsizip/, ... and chains of
// them) byte by byte, so that gridbin's own readers take text and binary grids from them; and
// GDAL's configuration options from the command line. Rows of the GDAL seam (gdal_grid.h takes
// them into its list); the module's side is gdal_vsi.cpp.

#include <cstddef>
#include <string>
#include <vector>

namespace grid {

// What is at a virtual path.
enum class VirtualKind { missing, regular, other };

struct VirtualStat {
    VirtualKind kind = VirtualKind::missing;
    long long size = -1;  // bytes of a regular file
    long long mtime_seconds = 0;  // its modification time (gdal_virtual_identity only)
};

struct VirtualOpen {
    void* handle = nullptr;  // set when opened; read, seek and close with the rows below
    long long size = -1;
    std::string error;       // GDAL's reason when it is not opened
};

// The seam's rows (X as in gdal_grid.h's GRIDBIN_GDAL_FUNCTIONS).
#define GRIDBIN_GDAL_VSI_FUNCTIONS(X)                                                                    \
    /* The path `name` as GDAL sees it: missing (or unreachable), a regular file, or something else */ \
    /* (a folder, a prefix of a bucket).                                                            */ \
    X(VirtualStat, gdal_virtual_stat, (const std::string& name), (name), {})                             \
    /* Opens the regular file `name` for reading through GDAL. Not opened, with GDAL's reason (the  */ \
    /* first line of the server's message, an HTTP status, curl's error) or "not found", "not a     */ \
    /* regular file".                                                                               */ \
    X(VirtualOpen, gdal_virtual_open, (const std::string& name), (name),                                 \
      (VirtualOpen{nullptr, -1, gdal_not_built_in}))                                                     \
    /* Reads up to `size` bytes from an open virtual file; 0 at its end or on an error.             */ \
    X(std::size_t, gdal_virtual_read, (void* handle, char* buffer, std::size_t size), (handle, buffer, size), 0) \
    /* Goes to a position as fseek does; false on an error, else `position` the new one.            */ \
    X(bool, gdal_virtual_seek, (void* handle, long long offset, int whence, long long& position),       \
      (handle, offset, whence, position), false)                                                         \
    /* Closes an open virtual file; false on an error.                                              */ \
    X(bool, gdal_virtual_close, (void* handle), (handle), false)                                         \
    /* The local file that a virtual path reads (the archive of /vsizip/, /vsigzip/, /vsitar/);     */ \
    /* empty for a path over the network or in memory.                                              */ \
    X(std::string, gdal_virtual_local_file, (const std::string& name), (name), {})                       \
    /* Sets the GDAL configuration option `key` to `value` for the rest of the process, as GDAL's   */ \
    /* own tools' --config does. False without GDAL support.                                        */ \
    X(bool, gdal_set_config, (const std::string& key, const std::string& value), (key, value), false) \
    /* The regular file `name` as it is now: its size and modification time (an object's           */ \
    /* Last-Modified, to the second), asked of the server again rather than from GDAL's cache, so  */ \
    /* that an object written since by another process is seen as it is.                         */ \
    X(VirtualStat, gdal_virtual_identity, (const std::string& name), (name), {})                        \
    /* The names in the folder or prefix `folder` (one level: VSIReadDir), unsorted, without "."   */ \
    /* and "..". False with GDAL's reason when it lists nothing and is no folder.                  */ \
    X(bool, gdal_virtual_list, (const std::string& folder, std::vector<std::string>& names, std::string& error), \
      (folder, names, error), (error = gdal_not_built_in, false))

}  // namespace grid
