#include "platform/platform.h"

#include <utility>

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

MappedWindow::MappedWindow(MappedWindow&& other) noexcept
{
    *this = std::move(other);
}

MappedWindow& MappedWindow::operator=(MappedWindow&& other) noexcept
{
    if (this != &other) {
        unmap_window(*this);
        data = other.data;
        size = other.size;
        offset = other.offset;
        reaches_end = other.reaches_end;
        base = other.base;
        length = other.length;
        slot = other.slot;
        other.data = nullptr;
        other.size = 0;
        other.base = nullptr;
        other.length = 0;
        other.slot = -1;
    }
    return *this;
}

MappedWindow::~MappedWindow()
{
    unmap_window(*this);
}

}  // namespace platform
