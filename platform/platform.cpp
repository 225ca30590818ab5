#include "platform/platform.h"

// What every system shares; the rest is in platform_posix.cpp and platform_windows.cpp, one of
// which a build compiles.

namespace platform {

bool same_file_id(const FileId& a, const FileId& b)
{
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool is_kept(const FileId& id, const std::vector<FileId>& kept, std::size_t* kept_index)
{
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (same_file_id(id, kept[i])) {
            if (kept_index)
                *kept_index = i;
            return true;
        }
    }
    return false;
}

}  // namespace platform
