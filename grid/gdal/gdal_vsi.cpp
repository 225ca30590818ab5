// Virtual files read byte by byte through GDAL's VSI layer, and GDAL's configuration options
// (the rows of grid/gdal/gdal_vsi.h). Part of the GDAL module, beside gdal_module.cpp.
#include "grid/gdal/gdal_grid.h"
#include "grid/gdal/module_shared.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <cpl_vsi_error.h>

#include <string>
#include <vector>

namespace grid {

// gdal_module.cpp: GDAL's messages kept quiet, the cache capped, the network limits set.
void gdal_module_start();

namespace {

// GDAL's own words for the last failure: the server's message or curl's (the VSI error), else
// an error or warning GDAL reported ("HTTP response code on URL: 403").
// Only its first line: some add suggestions on lines of their own.
std::string gdal_reason(const char* fallback)
{
    std::string reason = fallback;
    if (const char* vsi = VSIGetLastErrorMsg(); vsi && *vsi)
        reason = vsi;
    else if (const char* cpl = CPLGetLastErrorMsg(); cpl && *cpl)
        reason = cpl;
    reason = reason.substr(0, reason.find_first_of("\r\n"));
    return reason.empty() ? std::string(fallback) : reason;
}

// What GDAL's VSI layer tells of `name`: whether it is a regular file, its size and time.
VirtualStat stat_of(const std::string& name)
{
    VirtualStat result;
    VSIStatBufL stat;
    if (VSIStatExL(name.c_str(), &stat, VSI_STAT_EXISTS_FLAG | VSI_STAT_NATURE_FLAG | VSI_STAT_SIZE_FLAG) != 0)
        return result;
    result.kind = VSI_ISREG(stat.st_mode) ? VirtualKind::regular : VirtualKind::other;
    result.size = static_cast<long long>(stat.st_size);
    result.mtime_seconds = static_cast<long long>(stat.st_mtime);
    return result;
}

}  // namespace

VirtualStat gdal_virtual_stat(const std::string& name)
{
    gdal_module_start();
    VirtualStat result = stat_of(name);
    result.mtime_seconds = 0;
    return result;
}

VirtualOpen gdal_virtual_open(const std::string& name)
{
    gdal_module_start();
    VirtualOpen result;
    // Opened first, with GDAL's errors set: a failed stat tells no reason, and after the open
    // the stat is answered from GDAL's cache without another request.
    // The file is asked for itself, not first looked for in a listing of its folder: a server
    // that does not answer then costs one timeout, not two.
    const bool listing_set = CPLGetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", nullptr) != nullptr;
    if (!listing_set)
        CPLSetThreadLocalConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "TRUE");
    VSIErrorReset();
    CPLErrorReset();
    VSILFILE* file = VSIFOpenExL(name.c_str(), "rb", TRUE);
    if (!listing_set)
        CPLSetThreadLocalConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", nullptr);
    if (!file) {
        result.error = gdal_reason("not found");
        return result;
    }
    const VirtualStat stat = gdal_virtual_stat(name);
    if (stat.kind != VirtualKind::regular) {
        VSIFCloseL(file);
        result.error = stat.kind == VirtualKind::missing ? gdal_reason("not found") : "not a regular file";
        return result;
    }
    result.handle = file;
    result.size = stat.size;
    return result;
}

std::size_t gdal_virtual_read(void* handle, char* buffer, std::size_t size)
{
    return VSIFReadL(buffer, 1, size, static_cast<VSILFILE*>(handle));
}

bool gdal_virtual_seek(void* handle, long long offset, int whence, long long& position)
{
    auto* file = static_cast<VSILFILE*>(handle);
    long long from = 0;
    if (whence == SEEK_CUR) {
        from = static_cast<long long>(VSIFTellL(file));
    } else if (whence == SEEK_END) {
        if (VSIFSeekL(file, 0, SEEK_END) != 0)
            return false;
        from = static_cast<long long>(VSIFTellL(file));
    }
    const long long target = from + offset;
    if (target < 0 || VSIFSeekL(file, static_cast<vsi_l_offset>(target), SEEK_SET) != 0)
        return false;
    position = static_cast<long long>(VSIFTellL(file));
    return true;
}

bool gdal_virtual_close(void* handle)
{
    return VSIFCloseL(static_cast<VSILFILE*>(handle)) == 0;
}

// The batch asks only of the paths its user named: the network is open to them.
VirtualStat gdal_virtual_identity(const std::string& name)
{
    module_open_network();
    VSICurlPartialClearCache(name.c_str());
    return stat_of(name);
}

bool gdal_virtual_list(const std::string& folder, std::vector<std::string>& names, std::string& error)
{
    module_open_network();
    names.clear();
    VSICurlPartialClearCache(folder.c_str());
    VSIErrorReset();
    CPLErrorReset();
    char** listed = VSIReadDir(folder.c_str());
    for (char** name = listed; name && *name; ++name)
        if (std::string(*name) != "." && std::string(*name) != "..")
            names.emplace_back(*name);
    CSLDestroy(listed);
    if (listed)
        return true;
    // No names: an empty folder, or none there at all.
    VSIStatBufL stat;
    if (VSIStatL(folder.c_str(), &stat) == 0 && VSI_ISDIR(stat.st_mode))
        return true;
    error = gdal_reason("no such folder");
    return false;
}

bool gdal_set_config(const std::string& key, const std::string& value)
{
    CPLSetConfigOption(key.c_str(), value.c_str());
    return true;
}

}  // namespace grid
