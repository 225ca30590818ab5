/*
 * Opens files through the C library and asks the system's stat calls for the size or identity of a
 * stream already open, which stays the caller's to close.
 */
#include "grid/platform.h"

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace grid {

std::FILE* open_file(const std::string& name, const char* mode)
{
    // A name with a zero byte in it (typed at a prompt) cannot be passed on whole.
    if (name.find('\0') != std::string::npos)
        return nullptr;
    return std::fopen(name.c_str(), mode);
}

long long file_size(std::FILE* open)
{
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(_fileno(open), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
#else
    struct stat info;
    // A failed call and a file that is not regular both give -1, which an empty file's 0 cannot be
    // mistaken for.
    if (fstat(fileno(open), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
#endif
    return static_cast<long long>(info.st_size);
}

bool same_file(std::FILE* open, const std::string& name)
{
#ifdef _WIN32
    struct _stat64 a, b;
    if (_fstat64(_fileno(open), &a) != 0 || _stat64(name.c_str(), &b) != 0)
        return false;
#else
    struct stat a, b;
    // stat follows symbolic links, so a link is compared as its target.
    if (fstat(fileno(open), &a) != 0 || stat(name.c_str(), &b) != 0)
        return false;
#endif
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace grid
