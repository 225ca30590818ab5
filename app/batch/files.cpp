/*
 * Reads whole files, makes folders, and writes files through a part that is renamed over the
 * target once it is complete. write_file_whole does this in one call; start_file, add_to_file and
 * finish_file do it in that order, with the open file and any failure kept in the FileWriter.
 * Failures come back as false, and just make_folder prints them.
 */
#include "app/batch/files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

bool write_file_whole(const std::string& name, const std::string& bytes)
{
    // Beside the target, so that the rename stays within one folder.
    const std::string part = name + ".part";
    std::error_code error;
    // The error is not looked at here: a folder that could not be made shows as a failed open
    // below.
    fs::create_directories(fs::path(name).parent_path(), error);
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << bytes;
        // Closed before the test, because buffered bytes may fail to reach the disk only now.
        file.close();
        if (!file) {
            fs::remove(part, error);
            return false;
        }
    }
    fs::rename(part, name, error);
    return !error;
}

bool start_file(FileWriter& writer, const std::string& name)
{
    writer.name = name;
    writer.failed = false;
    std::error_code error;
    fs::create_directories(fs::path(name).parent_path(), error);
    writer.file = std::fopen((name + ".part").c_str(), "wb");
    return writer.file != nullptr;
}

void add_to_file(FileWriter& writer, const std::string& bytes)
{
    // Without an open file this does nothing, so a caller may add pieces after a failed start_file
    // and learn of it from finish_file. One short write marks the writer failed until the next
    // start_file.
    if (writer.file && std::fwrite(bytes.data(), 1, bytes.size(), writer.file) != bytes.size())
        writer.failed = true;
}

bool finish_file(FileWriter& writer)
{
    if (!writer.file)
        return false;
    // fclose writes out what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(writer.file) == 0;
    // A second finish_file then returns false instead of closing the file twice.
    writer.file = nullptr;
    const std::string part = writer.name + ".part";
    std::error_code error;
    if (!closed || writer.failed) {
        fs::remove(part, error);
        return false;
    }
    fs::rename(part, writer.name, error);
    return !error;
}

bool read_file(const std::string& name, std::string& bytes)
{
    bytes.clear();
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return false;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    // fread gives 0 at the end and on an error alike; ferror tells them apart.
    const bool whole = !std::ferror(file);
    std::fclose(file);
    // Bytes read before an error are dropped, so read_file_whole gives nothing rather than a
    // cut-off file.
    if (!whole)
        bytes.clear();
    return whole;
}

std::string read_file_whole(const std::string& name)
{
    std::string bytes;
    read_file(name, bytes);
    return bytes;
}

bool make_folder(const std::string& name, std::FILE* out)
{
    std::error_code error;
    fs::create_directories(name, error);
    if (error || !fs::is_directory(name, error)) {
        std::fprintf(out, "gridbin-batch: cannot make the folder %s\n", name.c_str());
        return false;
    }
    return true;
}

// The caller keeps first and end within the list, as neither is checked. Names "a" and "bc" with
// [0, 2) make 5 bytes; an empty range writes an empty file.
bool write_name_list(const std::string& name, const std::vector<std::string>& names, long long first,
                     long long end)
{
    std::string bytes;
    for (long long i = first; i < end; ++i) {
        bytes += names[static_cast<std::size_t>(i)];
        bytes += '\0';
    }
    return write_file_whole(name, bytes);
}

}  // namespace app
