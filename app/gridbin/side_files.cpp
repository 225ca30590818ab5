// The input's own files, which a run never writes or removes, and the files beside an output:
// the .prj it gets, the older side files GDAL would read with it.
#include "app/gridbin/run_state.h"

#include <string>
#include <vector>

#include "app/gridbin/run.h"

namespace app::gridbin_run {

// Gathers the identities of the files that the other steps here check before they refuse, remove
// or replace anything beside an output. Comparing identities rather than names catches the same
// file reached by another path. The refusal check only looks; the steps that remove or write add
// the output's own identity to the list first, so they need run.output still open. Problems are
// printed on run.out and handed back as a status, or as true from the refusal check.
std::vector<platform::FileId> kept_files(const Run& run)
{
    std::vector<platform::FileId> kept = {platform::file_id(run.input), run.projection_id,
                                          platform::stored_file_id(run.out),
                                          platform::stored_file_id(run.console.file)};
    kept.insert(kept.end(), run.input_files.begin(), run.input_files.end());
    return kept;
}

bool input_file_mislabels(const Run& run, const std::string& output_name)
{
    const std::vector<platform::FileId> kept = kept_files(run);
    for (const std::string& name : grid::cell_side_files(output_name)) {
        // A link there is removed as a link, whatever it points to.
        if (platform::is_symbolic_link(name))
            continue;
        for (const platform::FileId& id : kept) {
            if (platform::same_file_id(platform::file_id(name), id)) {
                std::fprintf(run.out, "%s belongs to the input %s, and GDAL would read it as part of %s\n",
                             name.c_str(), run.input_name.c_str(), output_name.c_str());
                return true;
            }
        }
    }
    return false;
}

int clear_cell_side_files(Run& run)
{
    std::vector<platform::FileId> kept = kept_files(run);
    kept.push_back(platform::file_id(run.output));
    for (const std::string& name : grid::cell_side_files(run.output_name)) {
        // Only `failed` ends the loop: names before it have been dealt with, names after it stay
        // untouched.
        if (platform::remove_side_file(name, kept) == platform::SideRemove::failed) {
            std::fprintf(run.out, "error removing %s\n", name.c_str());
            return status_write_failed;
        }
    }
    return status_ok;
}

int report_unread_projection(const Run& run)
{
    const std::string input_projection = grid::projection_name(run.input_name);
    // An input without a .prj counts as success, just like one that was read.
    switch (run.projection_read) {
    case grid::ProjectionRead::failed:
        std::fprintf(run.out, "error reading from %s\n", input_projection.c_str());
        return status_write_failed;
    case grid::ProjectionRead::too_large:
        std::fprintf(run.out, "error reading from %s: larger than 1 MiB\n", input_projection.c_str());
        return status_write_failed;
    default: return status_ok;
    }
}

std::string projection_text(const Run& run)
{
    std::string esri;
    // The conversion is tried only for a GDAL raster; when it fails, the stored text is returned
    // unchanged.
    if (run.input_encoding == GridEncoding::gdal && grid::gdal_esri_wkt(run.projection, esri))
        return esri;
    return run.projection;
}

int place_projection(Run& run)
{
    // A negative size marks an output that is not a regular file, which gets no .prj.
    if (platform::file_size(run.output) < 0)
        return status_ok;
    // For an object output this is the staged file's name, so the .prj lands beside the staged
    // file.
    const std::string name = grid::projection_name(written_name(run));
    std::vector<platform::FileId> kept = kept_files(run);
    kept.push_back(platform::file_id(run.output));
    if (run.projection_read == grid::ProjectionRead::read) {
        // A link at the name is replaced by the new file, never written through.
        if (platform::is_symbolic_link(name) &&
            platform::remove_side_file(name, kept) == platform::SideRemove::failed) {
            std::fprintf(run.out, "error removing %s\n", name.c_str());
            return status_write_failed;
        }
        if (grid::write_projection(name, projection_text(run), kept) == grid::ProjectionWrite::failed) {
            print_write_error(run, name);
            return status_write_failed;
        }
        return status_ok;
    }
    // The removal runs before the unread .prj is reported, so that an early return cannot leave an
    // older .prj behind. If both go wrong, only the read error is printed.
    const bool cleared = platform::remove_regular_file(name, kept) != platform::RemoveResult::failed;
    if (const int status = report_unread_projection(run); status != status_ok)
        return status;
    if (!cleared) {
        std::fprintf(run.out, "error removing %s\n", name.c_str());
        return status_write_failed;
    }
    return status_ok;
}

}  // namespace app::gridbin_run
