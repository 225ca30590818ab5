#include "platform/platform.h"

// What every system shares; the rest is in platform_posix.cpp and platform_windows.cpp, one of
// which a build compiles.

namespace platform {

bool same_file_id(const FileId& a, const FileId& b)
{
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

}  // namespace platform
