#pragma once
// The few file-system calls that differ between operating systems.

#include <cstdio>
#include <string>

namespace grid {

// std::fopen with a name in the platform's narrow encoding. nullptr on failure.
std::FILE* open_file(const std::string& name, const char* mode);

// The size in bytes of the regular file `open` refers to; -1 for pipes, devices and
// anything else whose size is not known in advance.
long long file_size(std::FILE* open);

// True when `name` names an existing file that is the very file `open` refers to (the same
// path spelt differently, a symbolic or a hard link). False when `name` does not exist.
bool same_file(std::FILE* open, const std::string& name);

}  // namespace grid
