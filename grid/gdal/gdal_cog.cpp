// Cloud Optimized GeoTIFFs: the GeoTIFF that the run wrote whole gets its overviews, then GDAL's
// COG driver copies it, tiled, the overviews after the full-resolution cells.
#include "grid/gdal/gdal_grid.h"
#include "grid/gdal/module_shared.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_frmts.h>

namespace grid {
namespace {

GDALDriverH cog_driver()
{
    module_register_drivers(false);
    if (!GDALGetDriverByName("COG"))
        GDALRegister_COG();
    return GDALGetDriverByName("COG");
}

std::vector<const char*> option_list(const std::vector<std::string>& options)
{
    std::vector<const char*> list;
    for (const std::string& option : options)
        list.push_back(option.c_str());
    list.push_back(nullptr);
    return list;
}

// The overviews the COG driver would make, each half the size of the one before until one tile
// holds it (at most OVERVIEW_COUNT of them), resampled by MODE where asked and else by NEAREST:
// either picks one class of the cells it stands for, where the driver's CUBIC would average
// them. NEAREST is the default as it is the quicker (MODE counts every class of each block and
// took a third more memory here) and what a reader of the full grid sees at that spot.
bool build_overviews(const std::string& tiff, char** options, std::string& error)
{
    const char* overviews = CSLFetchNameValueDef(options, "OVERVIEWS", "AUTO");
    if (EQUAL(overviews, "NONE") || EQUAL(overviews, "IGNORE_EXISTING"))
        return true;
    const char* resampling =
        CSLFetchNameValueDef(options, "OVERVIEW_RESAMPLING", CSLFetchNameValueDef(options, "RESAMPLING", "NEAREST"));
    const int block = std::max(1, std::atoi(CSLFetchNameValueDef(options, "BLOCKSIZE", "512")));
    const char* count_option = CSLFetchNameValue(options, "OVERVIEW_COUNT");
    const int most = count_option ? std::atoi(count_option) : 64;
    GDALDatasetH dataset = GDALOpenEx(tiff.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    if (!dataset) {
        error = module_last_error("GDAL cannot reopen the GeoTIFF");
        return false;
    }
    std::vector<int> levels;
    int columns = GDALGetRasterXSize(dataset);
    int rows = GDALGetRasterYSize(dataset);
    for (int factor = 2; static_cast<int>(levels.size()) < most && (columns > block || rows > block); factor *= 2) {
        levels.push_back(factor);
        columns = (columns + 1) / 2;
        rows = (rows + 1) / 2;
    }
    bool built = true;
    if (!levels.empty()) {
        CPLErrorReset();
        built = GDALBuildOverviews(dataset, EQUAL(resampling, "MODE") ? "MODE" : "NEAREST",
                                   static_cast<int>(levels.size()), levels.data(), 0, nullptr, nullptr,
                                   nullptr) == CE_None;
        if (!built)
            error = module_last_error("GDAL could not build the overviews");
    }
    CPLErrorReset();
    GDALClose(dataset);
    if (built && (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)) {
        error = module_last_error("GDAL could not complete the overviews");
        built = false;
    }
    return built;
}

}  // namespace

bool gdal_check_cog_options(const std::vector<std::string>& options, std::string& error)
{
    GDALDriverH driver = cog_driver();
    std::vector<const char*> list = option_list(options);
    CPLErrorReset();
    if (driver && GDALValidateCreationOptions(driver, const_cast<char**>(list.data())))
        return true;
    error = module_last_error("GDAL has no COG driver");
    return false;
}

bool gdal_make_cog(const std::string& tiff, const std::string& cog, const std::vector<std::string>& options,
                   std::string& error)
{
    GDALDriverH driver = cog_driver();
    if (!driver) {
        error = "GDAL has no COG driver";
        return false;
    }
    const std::vector<std::string> all_options = module_thread_options(options);
    std::vector<const char*> list = option_list(all_options);
    char** const option_array = const_cast<char**>(list.data());
    if (!build_overviews(tiff, option_array, error))
        return false;
    GDALDatasetH source = GDALOpenEx(tiff.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!source) {
        error = module_last_error("GDAL cannot reopen the GeoTIFF");
        return false;
    }
    CPLErrorReset();
    GDALDatasetH copy = GDALCreateCopy(driver, cog.c_str(), source, FALSE, option_array, nullptr, nullptr);
    bool done = copy != nullptr;
    if (copy) {
        CPLErrorReset();
        GDALClose(copy);
        done = CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
    }
    if (!done)
        error = module_last_error("GDAL could not write the COG");
    GDALClose(source);
    return done;
}

}  // namespace grid
