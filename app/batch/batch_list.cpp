/*
 * Keeps the stored list of a status folder in step with the names a command gives, and finds names
 * or outputs that occur twice. join_batch reads the stored list, drops the names whose inputs are
 * gone, appends the new ones, checks their outputs and only then writes the list back, so a join
 * refused for a shared output leaves the stored file as it was. Both checks for repeats go through
 * first_repeated, with the name itself or its output as the key.
 */
#include "app/batch/batch_list.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "app/batch/files.h"
#include "app/batch/record.h"

namespace app {
namespace {

namespace fs = std::filesystem;


// The names of a NUL-separated list.
void split_names(const std::string& bytes, std::vector<std::string>& names)
{
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        // The last name needs no NUL after it: in "a\0b" the search from 2 finds none, so end
        // becomes 3, the size.
        if (end == std::string::npos)
            end = bytes.size();
        // Two NULs in a row give no empty name.
        if (end > start)
            names.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
}

// The first text that two of `names` give as `key`; empty when none. By a sorted list of the
// keys' hashes, so that a million names take 16 bytes each, not a set of their keys. The first
// in the order of the names.
template <typename Key>
std::string first_repeated(const std::vector<std::string>& names, Key key)
{
    std::vector<std::pair<std::uint64_t, std::size_t>> hashes;
    hashes.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        hashes.emplace_back(name_hash(key(names[i])), i);
    // Pairs sort by hash, then by index, so of two neighbours with one hash the second is the
    // later name.
    std::sort(hashes.begin(), hashes.end());
    // The size stands for "none found"; otherwise this is the lowest index that repeats an earlier
    // key. For keys A B B A the repeats are at 2 (B) and 3 (A), so B is returned. Keys are
    // compared as well as hashes, since different keys can share a hash.
    std::size_t first = names.size();
    for (std::size_t i = 1; i < hashes.size(); ++i) {
        // Equal hashes stand together, in the order of the names.
        if (hashes[i].first == hashes[i - 1].first && hashes[i].second < first &&
            key(names[hashes[i].second]) == key(names[hashes[i - 1].second]))
            first = hashes[i].second;
    }
    return first == names.size() ? std::string() : key(names[first]);
}

std::string shared_output(const BatchOptions& options, const std::vector<std::string>& names)
{
    return first_repeated(names, [&](const std::string& name) { return output_name(options, name); });
}

}  // namespace

std::string batch_list_path(const std::string& status_folder)
{
    return (fs::path(status_folder) / "batch.list").string();
}

bool batch_exists(const std::string& status_folder)
{
    std::error_code error;
    // With an error code a failed look-up gives false instead of throwing.
    return fs::is_regular_file(batch_list_path(status_folder), error);
}

bool input_gone(const std::string& input)
{
    if (input.compare(0, 4, "/vsi") == 0 || input.find(':') != std::string::npos)
        return false;
    std::error_code error;
    // The link itself is looked at, not its target, so a dangling link still counts as there. An
    // error such as a denied folder is not not_found either, and the grid stays.
    return fs::symlink_status(input, error).type() == fs::file_type::not_found;
}

bool names_distinct(const BatchOptions& options, const std::vector<std::string>& names, std::FILE* out)
{
    // Names go first: one listed twice also gives its output twice, and would otherwise be
    // reported as two grids.
    const std::string twice = first_repeated(names, [](const std::string& name) { return name; });
    if (!twice.empty()) {
        std::fprintf(out, "gridbin-batch: %s is in the list twice\n", twice.c_str());
        return false;
    }
    const std::string output = shared_output(options, names);
    if (!output.empty()) {
        std::fprintf(out, "gridbin-batch: two grids would write %s\n", output.c_str());
        return false;
    }
    return true;
}

bool join_batch(const BatchOptions& options, const std::vector<std::string>& given, Batch& batch, std::FILE* out)
{
    const std::string list = batch_list_path(options.status_folder);
    std::vector<std::string> stored;
    if (batch_exists(options.status_folder)) {
        std::string bytes;
        if (!read_file(list, bytes)) {
            std::fprintf(out, "gridbin-batch: cannot read %s\n", list.c_str());
            return false;
        }
        split_names(bytes, stored);
    }
    const std::size_t stored_count = stored.size();
    // A folder without a list gets one even when no names are given.
    bool changed = !batch_exists(options.status_folder);
    {
        std::unordered_set<std::string_view> named(given.begin(), given.end());
        std::unordered_set<std::string_view> kept;
        batch.names.clear();
        // Room for both lists in full, so no push_back below reallocates. A short string keeps its
        // characters inside the object, and moving it would leave the views in `kept` dangling.
        batch.names.reserve(stored.size() + given.size());
        batch.left = 0;
        for (std::string& name : stored) {
            if (named.count(name) == 0 && input_gone(name)) {
                ++batch.left;
                continue;
            }
            batch.names.push_back(std::move(name));
        }
        // Views into the names, which the reserve above keeps in place.
        kept.reserve(batch.names.size());
        for (const std::string& name : batch.names)
            kept.insert(name);
        for (const std::string& name : given) {
            if (kept.count(name) == 0) {
                batch.names.push_back(name);
                // Added at once, so a name given twice joins once.
                kept.insert(batch.names.back());
            }
        }
    }
    // The size alone would miss a swap: of 3 stored, one gone and one new make 3 again, but left
    // is 1.
    changed = changed || batch.left > 0 || batch.names.size() != stored_count;
    const std::string output = shared_output(options, batch.names);
    if (!output.empty()) {
        std::fprintf(out, "gridbin-batch: two grids of the batch would write %s\n", output.c_str());
        return false;
    }
    if (changed && !write_name_list(list, batch.names, 0, static_cast<long long>(batch.names.size()))) {
        std::fprintf(out, "gridbin-batch: cannot write %s\n", list.c_str());
        return false;
    }
    return true;
}

}  // namespace app
