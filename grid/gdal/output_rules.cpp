/*
 * Settles, from names and option text alone, whether an output goes to object storage and which
 * creation options may reach GDAL. Options pass through split_option, so refusals and defaults see
 * the same name and value. An empty answer from refused_creation_option means accepted, while
 * cog_creation_options only adds defaults and refuses nothing. Nothing is kept between calls; the
 * environment is read afresh each time.
 */
#include "grid/gdal/output_rules.h"

#include <cstdlib>
#include <string_view>

#include "grid/base/ascii_case.h"
#include "grid/gdal/raster_rules.h"

namespace grid {
namespace {

// The option's name and value as GDAL reads them: the name up to the first '=' or ':', the
// value after the blanks that follow.
void split_option(const std::string& option, std::string& name, std::string& value)
{
    const std::size_t separator = creation_option_separator(option);
    name = option.substr(0, separator);
    // Without a separator the whole option is the name; starting at its end leaves the value
    // empty, where npos + 1 would wrap to 0 and copy the name into it.
    std::size_t start = separator == std::string::npos ? option.size() : separator + 1;
    while (start < option.size() && (option[start] == ' ' || option[start] == '\t'))
        ++start;
    value = option.substr(start);
}

bool is_one_of(const std::string& word, std::initializer_list<std::string_view> words)
{
    for (std::string_view each : words) {
        if (same_letters(word, each))
            return true;
    }
    return false;
}

bool names_option(const std::vector<std::string>& options, std::string_view wanted)
{
    for (const std::string& option : options) {
        std::string name;
        std::string value;
        split_option(option, name, value);
        if (same_letters(name, wanted))
            return true;
    }
    return false;
}

}  // namespace

bool names_object(const std::string& name)
{
    // Each prefix has seven characters, so the first eight are enough. The match is at the start
    // only: a chained "/vsizip//vsis3/..." is not an object name here.
    const std::string lower = ascii_lower_case(name.substr(0, 8));
    return lower.rfind("/vsis3/", 0) == 0 || lower.rfind("/vsigs/", 0) == 0 || lower.rfind("/vsiaz/", 0) == 0;
}

std::string object_staging_place()
{
    const char* folder = std::getenv("TMPDIR");
    // A TMPDIR set to nothing counts as unset.
    return folder && *folder ? std::string(folder) : std::string("/tmp");
}

std::string refused_creation_option(const std::string& option, bool cog)
{
    std::string name;
    std::string value;
    split_option(option, name, value);
    // TILING_SCHEME passes only as CUSTOM, so one without a value is refused too.
    if (is_one_of(name, {"TARGET_SRS", "RES", "EXTENT", "ZOOM_LEVEL", "ZOOM_LEVEL_STRATEGY", "ALIGNED_LEVELS"}) ||
        (same_letters(name, "TILING_SCHEME") && !same_letters(value, "CUSTOM")))
        return "would reproject or regrid the cells; gridbin keeps the input's grid";
    if (same_letters(name, "ADD_ALPHA"))
        return "would add a band; gridbin writes one band of classes";
    // The quality options are refused whatever their value, COMPRESS only for the lossy methods.
    // MAX_Z_ERROR is not tested here; creation_option_changes_values judges it.
    if ((is_one_of(name, {"COMPRESS", "OVERVIEW_COMPRESS"}) && is_one_of(value, {"JPEG", "WEBP"})) ||
        is_one_of(name, {"QUALITY", "OVERVIEW_QUALITY", "JPEG_QUALITY", "WEBP_LEVEL"}) ||
        (same_letters(name, "JXL_LOSSLESS") && is_one_of(value, {"NO", "FALSE", "OFF", "0"})))
        return "would compress with losses; gridbin writes every class value exactly";
    if (is_one_of(name, {"RESAMPLING", "OVERVIEW_RESAMPLING"}) && !is_one_of(value, {"NEAREST", "MODE"}))
        return "would average classes in the overviews; NEAREST and MODE keep them";
    if (!cog && same_letters(name, "COPY_SRC_OVERVIEWS"))
        return "makes no overviews in a GeoTIFF gridbin writes; -of COG writes one with overviews";
    return {};
}

std::vector<std::string> cog_creation_options(const std::vector<std::string>& options)
{
    std::vector<std::string> all = options;
    // Defaults go in only for absent names: COMPRESS=LZW alone becomes COMPRESS=LZW,
    // RESAMPLING=NEAREST. Either resampling name holds back the second default, so a user's choice
    // is not contradicted.
    if (!names_option(options, "COMPRESS"))
        all.emplace_back("COMPRESS=DEFLATE");
    // The COG driver resamples with CUBIC unless told: classes are picked, never averaged.
    if (!names_option(options, "RESAMPLING") && !names_option(options, "OVERVIEW_RESAMPLING"))
        all.emplace_back("RESAMPLING=NEAREST");
    return all;
}

std::vector<std::string> cog_source_options()
{
    return {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "BIGTIFF=IF_SAFER"};
}

}  // namespace grid
