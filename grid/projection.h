#pragma once
// The coordinate system of a grid travels beside it, in a file of the same name whose
// extension is replaced by ".prj" (dem.asc: dem.prj). The text is copied as it stands; its
// form (WKT or the older keyword lines) is for the GIS that reads it.

#include <string>

namespace grid {

// `grid_name` with the extension of its last component replaced by ".prj", or ".prj"
// appended when it has none (a leading dot, as in ".asc", starts no extension).
std::string projection_name(const std::string& grid_name);

enum class ProjectionRead { absent, read, failed };

// Reads the whole of `name`: absent when it cannot be opened or is not a regular file (a
// folder, a device), failed when a read breaks off. Does not print.
ProjectionRead read_projection(const std::string& name, std::string& text);

// Writes `text` to `name`, replacing what it held, byte for byte. False when any of it
// could not be written or the file could not be closed.
bool write_projection(const std::string& name, const std::string& text);

}  // namespace grid
