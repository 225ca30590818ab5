/*
 * Turns the names a batch is given into a flat list of raster files, and stamps files so that a
 * change can be noticed later. One prefix test on the name decides between the local file system
 * and GDAL's virtual one. Folder listing and the extension test work together: expansion takes a
 * folder's entries through the name filter and sorts them before they join the list.
 */
#include "app/batch/places.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "grid/gdal/gdal_grid.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string lower_case(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool folder_rasters(const std::string& folder, std::vector<std::string>& rasters, std::string& error)
{
    std::vector<std::string> found;
    if (is_virtual(folder)) {
        std::vector<std::string> names;
        if (!grid::gdal_virtual_list(folder, names, error)) {
            error = "cannot list " + folder + ": " + error;
            return false;
        }
        for (const std::string& name : names)
            if (raster_name(name))
                found.push_back(folder + name);
    } else {
        // Listing errors go into the code instead of being thrown; the loop stops at the first
        // one, and the whole folder is then refused, not listed in part.
        std::error_code failed;
        for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed)) {
            const std::string name = entry->path().filename().string();
            // An entry whose type cannot be read is left out without failing the folder, hence a
            // code apart from the listing's.
            std::error_code kind;
            if (raster_name(name) && fs::is_regular_file(entry->path(), kind))
                found.push_back((fs::path(folder) / name).string());
        }
        if (failed) {
            error = "cannot list " + folder + ": " + failed.message();
            return false;
        }
    }
    if (found.empty()) {
        error = "no rasters in " + folder + " (.asc, .grd, .dbl, .flt, .bin, .tif, .tiff, .gtif, .gtiff)";
        return false;
    }
    // Sorts this folder's names alone, so folders and single names keep the order they were given
    // in.
    std::sort(found.begin(), found.end());
    rasters.insert(rasters.end(), found.begin(), found.end());
    return true;
}

}  // namespace

bool is_virtual(const std::string& name)
{
    return name.compare(0, 4, "/vsi") == 0;
}

platform::FileStamp batch_stamp(const std::string& name)
{
    // A virtual name that is not a regular file gives a stamp with known unset.
    if (!is_virtual(name))
        return platform::file_stamp(name);
    platform::FileStamp stamp;
    const grid::VirtualStat stat = grid::gdal_virtual_identity(name);
    if (stat.kind != grid::VirtualKind::regular)
        return stamp;
    stamp.known = true;
    stamp.size = static_cast<std::uint64_t>(stat.size);
    stamp.mtime_seconds = stat.mtime_seconds;
    return stamp;
}

bool raster_name(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    // A name such as ".tif" has no stem before its dot and is refused; "Dem.TIFF" gives "tiff" and
    // passes.
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = lower_case(name.substr(dot + 1));
    for (const char* known : {"asc", "grd", "dbl", "flt", "bin", "tif", "tiff", "gtif", "gtiff"})
        if (extension == known)
            return true;
    return false;
}

bool expand_folders(std::vector<std::string>& names, std::string& error)
{
    std::vector<std::string> expanded;
    expanded.reserve(names.size());
    // Names are moved out as the loop goes, so after a false return the caller must not rely on
    // what `names` holds.
    for (std::string& name : names) {
        std::error_code failed;
        // An empty name is not virtual, so back() is not reached for it. A local name that does
        // not exist counts as no folder and is kept.
        const bool folder = is_virtual(name) ? name.back() == '/' : fs::is_directory(name, failed);
        if (!folder) {
            expanded.push_back(std::move(name));
            continue;
        }
        if (!folder_rasters(name, expanded, error))
            return false;
    }
    names = std::move(expanded);
    return true;
}

}  // namespace app
