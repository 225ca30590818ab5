#pragma once
// The files of a batch as a whole: each is written under NAME.part and renamed into place, so
// that a reader (a rerun, another task, the collect step) sees the old file or the new, never
// part of one.

#include <cstdio>
#include <string>
#include <vector>

namespace app {

// Writes `bytes` as the file `name`, making its folder. False when any of it fails.
bool write_file_whole(const std::string& name, const std::string& bytes);

// The whole of the file `name` into `bytes`; false when it cannot be opened or read to its end
// (a folder, say).
bool read_file(const std::string& name, std::string& bytes);

// The whole of the file `name`; empty when it cannot be read.
std::string read_file_whole(const std::string& name);

// A file written a piece at a time under NAME.part, renamed into place by finish_file: the
// report and the lists of a large batch never stand whole in memory.
struct FileWriter {
    std::string name;
    std::FILE* file = nullptr;
    bool failed = false;
};

// Opens NAME.part for `writer`, making its folder; false when it cannot.
bool start_file(FileWriter& writer, const std::string& name);

void add_to_file(FileWriter& writer, const std::string& bytes);

// Closes the part and renames it into place (or removes it when any write failed); false then.
bool finish_file(FileWriter& writer);

// Makes the folder `name` and its parents; prints why not on `out` and returns false.
bool make_folder(const std::string& name, std::FILE* out);

// Writes names [first, end) of `names` as the file `name`, each followed by a NUL byte.
bool write_name_list(const std::string& name, const std::vector<std::string>& names, long long first,
                     long long end);

}  // namespace app
