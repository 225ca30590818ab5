#pragma once
// What decides where and how a raster output is published, apart from GDAL itself: names on a
// writable virtual file system of GDAL's (object storage), and the creation options that would
// move, regrid or lose the classes of a GeoTIFF or Cloud Optimized GeoTIFF. The same in builds
// with and without GDAL (output_rules.cpp).

#include <string>
#include <vector>

namespace grid {

// True when `name` is on one of GDAL's writable object stores (/vsis3/, /vsigs/, /vsiaz/, in
// any letter case): such an output is written whole in a local folder and uploaded once the
// run has succeeded.
bool names_object(const std::string& name);

// The folder for the staging folder of an object output: TMPDIR, or /tmp.
std::string object_staging_place();

// Why gridbin refuses the creation option `option` (NAME=VALUE or NAME:VALUE, the name in any
// letter case) for a GeoTIFF (`cog` false) or a Cloud Optimized GeoTIFF: the words that follow
// "the creation option X of NAME", or empty when it keeps every class on the input's grid.
// Refused for both: reprojection and regridding (TARGET_SRS, RES, EXTENT, TILING_SCHEME other
// than CUSTOM, ZOOM_LEVEL, ZOOM_LEVEL_STRATEGY, ALIGNED_LEVELS), an added band (ADD_ALPHA),
// lossy compression (COMPRESS or OVERVIEW_COMPRESS JPEG or WEBP, QUALITY, OVERVIEW_QUALITY,
// JPEG_QUALITY, WEBP_LEVEL, JXL_LOSSLESS=NO), overviews that average classes (RESAMPLING and
// OVERVIEW_RESAMPLING other than NEAREST or MODE); for a GeoTIFF also COPY_SRC_OVERVIEWS, which
// only a copy reads (the overviews of a COG are -of COG's).
std::string refused_creation_option(const std::string& option, bool cog);

// The options handed to GDAL's COG driver: the user's, and DEFLATE compression and NEAREST
// overviews unless they name their own (its threads are gdal_set_threads').
std::vector<std::string> cog_creation_options(const std::vector<std::string>& options);

// The GeoTIFF written first (and given its overviews) before the COG driver copies it: tiled,
// uncompressed (it is read once, right away), BigTIFF when it may need it.
std::vector<std::string> cog_source_options();

}  // namespace grid
