#include "grid/projection.h"

#include <cstdio>

#include "platform/platform.h"

namespace grid {

std::string projection_name(const std::string& grid_name)
{
    std::size_t component = grid_name.find_last_of('/');
#ifdef _WIN32
    const std::size_t backslash = grid_name.find_last_of("\\:");
    if (backslash != std::string::npos && (component == std::string::npos || backslash > component))
        component = backslash;
#endif
    component = component == std::string::npos ? 0 : component + 1;
    const std::size_t dot = grid_name.find_last_of('.');
    if (dot == std::string::npos || dot <= component)
        return grid_name + ".prj";
    return grid_name.substr(0, dot) + ".prj";
}

ProjectionRead read_projection(const std::string& name, std::string& text)
{
    std::FILE* file = platform::open_file(name, "rb");
    if (!file)
        return ProjectionRead::absent;
    if (platform::file_size(file) < 0) {
        std::fclose(file);
        return ProjectionRead::absent;
    }
    text.clear();
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? ProjectionRead::failed : ProjectionRead::read;
}

bool write_projection(const std::string& name, const std::string& text)
{
    std::FILE* file = platform::open_file(name, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace grid
