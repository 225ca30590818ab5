#pragma once
// Outputs published elsewhere than where GDAL writes them: a Cloud Optimized GeoTIFF copied from
// the GeoTIFF the run wrote (gdal_cog.cpp), and files uploaded to GDAL's object stores
// (gdal_upload.cpp). Rows of the GDAL seam (gdal_grid.h takes them into its list).

#include <string>
#include <vector>

// The seam's rows (X as in gdal_grid.h's GRIDBIN_GDAL_FUNCTIONS).
#define GRIDBIN_GDAL_PUBLISH_FUNCTIONS(X)                                                                \
    /* True when GDAL's COG driver accepts every one of `options` as a creation option; else false, */ \
    /* with GDAL's complaint in `error`.                                                            */ \
    X(bool, gdal_check_cog_options, (const std::vector<std::string>& options, std::string& error),      \
      (options, error), (error = gdal_not_built_in, false))                                            \
    /* The complete GeoTIFF `tiff` given overviews in place (NEAREST, or MODE where `options` ask   */ \
    /* for it; none with OVERVIEWS=NONE or IGNORE_EXISTING), then copied by GDAL's COG driver with  */ \
    /* `options` to `cog`. False with GDAL's message when either fails; `cog` is the caller's to    */ \
    /* remove then.                                                                                 */ \
    X(bool, gdal_make_cog,                                                                               \
      (const std::string& tiff, const std::string& cog, const std::vector<std::string>& options,        \
       std::string& error),                                                                              \
      (tiff, cog, options, error), (error = gdal_not_built_in, false))                                 \
    /* Copies the local file `local` to `target` on GDAL's virtual file system (an object store),   */ \
    /* a MiB at a time, opening the network to it. The upload's close is checked: an object store   */ \
    /* reports a refused upload only there. After a failure nothing was completed at `target` (an   */ \
    /* older object there is as it was): the pending upload is aborted. False with GDAL's message.  */ \
    X(bool, gdal_upload, (const std::string& local, const std::string& target, std::string& error),     \
      (local, target, error), (error = gdal_not_built_in, false))                                      \
    /* Removes each of `names` on GDAL's virtual file system that is there. False, with the name in */ \
    /* `failed` and GDAL's message in `error`, when one that is there stays.                        */ \
    X(bool, gdal_remove_objects, (const std::vector<std::string>& names, std::string& failed, std::string& error), \
      (names, failed, error), (error = gdal_not_built_in, false))
