/*
 * Reads and writes files in one piece and makes folders, telling failure through return values,
 * with write_name_list only joining its names and leaving the writing to write_file_whole.
 */
#include "app/batch_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

bool write_file_whole(const std::string& name, const std::string& bytes)
{
    const std::string part = name + ".part";
    std::error_code error;
    // A failure here is left to show when the open below fails; rename sets error afresh.
    fs::create_directories(fs::path(name).parent_path(), error);
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << bytes;
        // Closing flushes the buffer, so a full disk shows in the check below, before the old file
        // is replaced.
        file.close();
        if (!file) {
            fs::remove(part, error);
            return false;
        }
    }
    fs::rename(part, name, error);
    return !error;
}

std::string read_file_whole(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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

bool write_name_list(const std::string& name, const std::vector<std::string>& names, long long first,
                     long long end)
{
    std::string bytes;
    // An empty range still writes a file, of no bytes.
    for (long long i = first; i < end; ++i) {
        bytes += names[static_cast<std::size_t>(i)];
        bytes += '\0';
    }
    return write_file_whole(name, bytes);
}

}  // namespace app
