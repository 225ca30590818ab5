#pragma once
// Temporary files holding given bytes, for tests of the readers and writers.

#include <cstdio>
#include <string>

namespace testing_files {

// An anonymous temporary file holding `bytes`, positioned at its start.
inline std::FILE* file_with(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// Everything in `file` from its start.
inline std::string contents(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, got);
    return bytes;
}

}  // namespace testing_files
