#pragma once
// Where a batch's grids and outputs are: local files, or GDAL virtual paths (/vsis3/, /vsigs/,
// /vsiaz/, /vsicurl/, /vsizip/, ...) that gridbin reads and writes itself. The batch reads no
// grid: it sees a remote file only by its metadata, through gridbin's GDAL module.

#include <string>
#include <vector>

#include "platform/batch_system.h"

namespace app {

// Whether `name` is a GDAL virtual path (it begins with /vsi).
bool is_virtual(const std::string& name);

// The file's stamp for its record: a local file's (platform::file_stamp); a virtual one's size
// and modification time to the second as GDAL's VSIStatL gives them, its inode and device 0.
platform::FileStamp batch_stamp(const std::string& name);

// Whether a name is one of a raster gridbin reads, by its extension in any letter case: .asc,
// .grd, .dbl, .flt, .bin, .tif, .tiff, .gtif, .gtiff.
bool raster_name(const std::string& name);

// Each name that is a folder (a local folder, or a virtual path ending in "/": a prefix of a
// bucket) replaced by the rasters in it, one level deep (no subfolders), by raster_name, in
// byte order; other names kept as they are. False, with the reason in `error`, when a folder
// cannot be listed or holds no raster.
bool expand_folders(std::vector<std::string>& names, std::string& error);

}  // namespace app
