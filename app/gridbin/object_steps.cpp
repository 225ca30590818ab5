// Outputs in object storage: written whole in a local staging folder, uploaded through GDAL's
// virtual file systems only once the run has succeeded, so that an object appears complete or
// not at all. A binary output patches its header's statistics at the end, and GDAL's GeoTIFF
// writer seeks back too: neither can stream to an object.
#include "app/gridbin/run_state.h"

#include <string>
#include <vector>

#include "app/gridbin/run.h"
#include "grid/gdal/output_rules.h"

namespace app::gridbin_run {
namespace {

// "/vsis3/bucket/dem/" of "/vsis3/bucket/dem/out.asc".
std::string prefix_of(const std::string& name)
{
    return name.substr(0, name.find_last_of('/') + 1);
}

// The names beside the object that GDAL reads with it.
std::vector<std::string> object_side_names(const Run& run)
{
    if (run.output_encoding == GridEncoding::gdal)
        return grid::geotiff_side_files(run.output_name);
    std::vector<std::string> names = grid::cell_side_files(run.output_name);
    names.push_back(grid::projection_name(run.output_name));
    return names;
}

}  // namespace

const std::string& written_name(const Run& run)
{
    return run.object_output ? run.staged.staged : run.output_name;
}

bool stage_object(Run& run)
{
    if (!platform::stage_output(run.output_name, run.staged, grid::object_staging_place()))
        return false;
    const std::string base = run.staged.staged.substr(run.staged.folder.size() + 1);
    platform::remove_staged_on_signal(run.staged, {grid::projection_name(base)});
    platform::OutputRules rules;
    rules.text = run.output_encoding == GridEncoding::text;
    platform::OutputOpen result = platform::OutputOpen::failed;
    run.output = platform::open_output_file(run.staged.staged, rules, result);
    if (!run.output) {
        platform::discard_staged(run.staged);
        return false;
    }
    return true;
}

int publish_object(Run& run)
{
    std::vector<std::string> entries;
    if (!platform::staged_entries(run.staged, entries)) {
        print_write_error(run, run.output_name);
        return status_write_failed;
    }
    const std::string prefix = prefix_of(run.output_name);
    std::vector<std::string> stale;
    for (const std::string& name : object_side_names(run)) {
        bool written = false;
        for (const std::string& entry : entries)
            written = written || prefix + entry == name;
        if (!written)
            stale.push_back(name);
    }
    std::string failed;
    std::string error;
    if (!grid::gdal_remove_objects(stale, failed, error)) {
        std::fprintf(run.out, "error removing %s\nGDAL: %s\n", failed.c_str(), error.c_str());
        return status_write_failed;
    }
    for (const std::string& entry : entries) {
        const std::string target = prefix + entry;
        if (!grid::gdal_upload(run.staged.folder + "/" + entry, target, error)) {
            print_write_error(run, target);
            std::fprintf(run.out, "GDAL: %s\n", error.c_str());
            return status_write_failed;
        }
    }
    platform::discard_staged(run.staged);
    return status_ok;
}

}  // namespace app::gridbin_run
