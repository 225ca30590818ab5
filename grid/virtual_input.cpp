/*
 * The two grid openers route by the form of the name: virtual names go through GDAL, whose handle
 * is wrapped as a C stream, and other names go to the platform's own calls. Callers get a FILE
 * pointer either way.
 */
#include "grid/virtual_input.h"

#include "grid/gdal/gdal_grid.h"

namespace grid {

bool virtual_input_name(const std::string& name)
{
    if (name.compare(0, 4, "/vsi") != 0)
        return false;
    std::size_t end = 4;
    // Digits count too: in "/vsis3/b" the scan stops at 6, on the slash, while "/vsi/b" stops at 4
    // and is refused.
    while (end < name.size() && ((name[end] >= 'a' && name[end] <= 'z') || (name[end] >= '0' && name[end] <= '9')))
        ++end;
    return end > 4 && end < name.size() && name[end] == '/' && gdal_built_in();
}

std::FILE* open_virtual_input(const std::string& name, std::string& error)
{
    const VirtualOpen opened = gdal_virtual_open(name);
    if (!opened.handle) {
        error = opened.error;
        return nullptr;
    }
    const platform::StreamCalls calls = {gdal_virtual_read, gdal_virtual_seek, gdal_virtual_close};
    std::FILE* file = platform::open_call_stream(opened.handle, calls, opened.size);
    if (!file) {
        // No stream has taken the handle over, so it must be closed here.
        gdal_virtual_close(opened.handle);
        error = "this system reads no virtual files";
    }
    return file;
}

std::FILE* open_grid_input(const std::string& name, bool text)
{
    if (!virtual_input_name(name))
        return platform::open_input_file(name, text);
    std::string error;
    return open_virtual_input(name, error);
}

std::FILE* open_grid_regular(const std::string& name, platform::ReadOpen& result)
{
    if (!virtual_input_name(name))
        return platform::open_regular_file(name, result);
    const VirtualStat stat = gdal_virtual_stat(name);
    // Anything present starts as failed, so both early return and failed open report it; only a
    // stream in hand changes it to opened.
    result = stat.kind == VirtualKind::missing ? platform::ReadOpen::missing : platform::ReadOpen::failed;
    if (stat.kind != VirtualKind::regular)
        return nullptr;
    std::string error;
    std::FILE* file = open_virtual_input(name, error);
    if (file)
        result = platform::ReadOpen::opened;
    return file;
}

bool virtual_regular_file(const std::string& name)
{
    return gdal_virtual_stat(name).kind == VirtualKind::regular;
}

}  // namespace grid
