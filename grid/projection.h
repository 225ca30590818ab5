#pragma once
// The coordinate system of a grid travels beside it, in a file of the same name whose
// extension is replaced by ".prj" (dem.asc: dem.prj). The text is copied as it stands; its
// form (WKT or the older keyword lines) is for the GIS that reads it.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace grid {

// The largest .prj read: real ones hold a few KiB of WKT, and the whole text is kept in memory
// (and goes into a VRT whole).
constexpr std::size_t most_projection_bytes = std::size_t{1} << 20;

// `grid_name` with the extension of its last component replaced by ".prj", or ".prj"
// appended when it has none (a leading dot, as in ".asc", starts no extension).
std::string projection_name(const std::string& grid_name);

enum class ProjectionRead { absent, read, failed, too_large };

// Reads the whole of `name`. absent only when there is no such file; failed when it cannot be
// opened or read (no permission, a loop of links, a folder, a named pipe, a device, a read that
// breaks off); too_large beyond most_projection_bytes. `id` is the file read or found there
// (unknown when none). Does not print.
ProjectionRead read_projection(const std::string& name, std::string& text, platform::FileId& id);

enum class ProjectionWrite { written, kept, failed };

// Writes `text` to `name`, replacing what it held, byte for byte. kept, with nothing written,
// when `name` is one of the files in `kept`; failed when it is not a regular file or any of
// the text could not be written or the file could not be closed.
ProjectionWrite write_projection(const std::string& name, const std::string& text,
                                 const std::vector<platform::FileId>& kept);

}  // namespace grid
