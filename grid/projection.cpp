/*
 * Derives the name of a grid's ".prj" companion, reads it whole into memory under a size limit,
 * and writes such a text out. Reading also yields the file's identity, which read_grid_projection
 * compares with the open grid's; write_projection takes identities of the same type for the files
 * it must not overwrite.
 */
#include "grid/projection.h"

#include <cstdio>
#include <utility>

#include "grid/virtual_input.h"
#include "platform/platform.h"

namespace grid {

std::string projection_name(const std::string& grid_name)
{
    std::size_t component = grid_name.find_last_of('/');
#ifdef _WIN32
    const std::size_t backslash = grid_name.find_last_of("\\:");
    if (backslash != std::string::npos && (component == std::string::npos || backslash > component))
        component = backslash;
#endif
    // From here component is the index where the last component starts. For "maps.v2/dem" it is 8
    // and the last dot is at 4, so that dot belongs to the folder and ".prj" is appended.
    component = component == std::string::npos ? 0 : component + 1;
    const std::size_t dot = grid_name.find_last_of('.');
    if (dot == std::string::npos || dot <= component)
        return grid_name + ".prj";
    return grid_name.substr(0, dot) + ".prj";
}

ProjectionRead read_projection(const std::string& name, std::string& text, platform::FileId& id)
{
    platform::ReadOpen opened = platform::ReadOpen::failed;
    std::FILE* file = open_grid_regular(name, opened);
    if (!file) {
        // Identified by name since there is no stream, so read_grid_projection can still compare
        // it after a failed open.
        id = platform::file_id(name);
        return opened == platform::ReadOpen::missing ? ProjectionRead::absent : ProjectionRead::failed;
    }
    id = platform::file_id(file);
    if (platform::file_size(file) > static_cast<long long>(most_projection_bytes)) {
        std::fclose(file);
        return ProjectionRead::too_large;
    }
    // Read up to one byte beyond the limit: a file that grows after its size was asked for
    // is still refused, and memory stays bounded.
    std::string read;
    char block[4096];
    // The size is tested before each block, so the text may pass the limit by up to 4096 bytes
    // before the loop ends.
    for (std::size_t got; read.size() <= most_projection_bytes &&
                          (got = std::fread(block, 1, sizeof block, file)) > 0;)
        read.append(block, got);
    // Must be asked before fclose, which ends the stream's life.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return ProjectionRead::failed;
    if (read.size() > most_projection_bytes)
        return ProjectionRead::too_large;
    // Reached only on success: every earlier return leaves the caller's text as it was.
    text = std::move(read);
    return ProjectionRead::read;
}

ProjectionRead read_grid_projection(std::FILE* grid, const std::string& grid_name, std::string& text,
                                    platform::FileId& id)
{
    const ProjectionRead read = read_projection(projection_name(grid_name), text, id);
    // A grid itself named "dem.prj" maps to its own name; whatever the read returned, its content
    // is dropped and reported as absent.
    if (!platform::same_file_id(id, platform::file_id(grid)))
        return read;
    text.clear();
    return ProjectionRead::absent;
}

ProjectionWrite write_projection(const std::string& name, const std::string& text,
                                 const std::vector<platform::FileId>& kept)
{
    platform::OutputRules rules;
    rules.regular_only = true;
    rules.kept = kept;
    platform::OutputOpen opened = platform::OutputOpen::failed;
    std::FILE* file = platform::open_output_file(name, rules, opened);
    if (!file)
        return opened == platform::OutputOpen::is_kept ? ProjectionWrite::kept : ProjectionWrite::failed;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that it runs even after a short write; it also flushes buffered
    // bytes, so its failure counts as a failed write.
    return std::fclose(file) == 0 && written ? ProjectionWrite::written : ProjectionWrite::failed;
}

}  // namespace grid
