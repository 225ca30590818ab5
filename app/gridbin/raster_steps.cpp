// The steps of a run that only GDAL rasters take: a raster input opened and checked, a GeoTIFF
// output made whole in a staging folder and published.
#include "app/gridbin/run_state.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/gridbin/run.h"
#include "grid/gdal/output_rules.h"
#include "grid/text/number_text.h"
#include "grid/virtual_input.h"

namespace app::gridbin_run {
namespace {

// GDAL compresses a GeoTIFF output's blocks on --threads threads, or else on every CPU this
// process may use: DEFLATE's blocks are the run's slowest part, and the same bytes on any count.
void set_gdal_threads(const Run& run)
{
    // A count of 0 stands for no --threads option: with 4 given the result is 4, with 0 it is what
    // usable_cpus reports.
    const int threads = run.threads > 0 ? run.threads : platform::usable_cpus();
    if (threads > 1)
        platform::return_large_blocks();
    grid::gdal_set_threads(threads);
}

// Why a raster that GDAL opened cannot be classified as it stands, and how to make it so.
int refuse_raster(const Run& run, const grid::GdalInputResult& opened)
{
    // Called by take_raster for a status other than `opened`. Where the message suggests a
    // command, the input's name is filled in so that the user can copy it.
    const char* name = run.input_name.c_str();
    switch (opened.status) {
    case grid::GdalOpen::several_bands:
        std::fprintf(run.out, "%s has %d bands; gridbin classifies one: take it out first, "
                              "for example with gdal_translate -b 1 %s band1.tif\n",
                     name, opened.bands, name);
        break;
    case grid::GdalOpen::not_north_up:
        std::fprintf(run.out, "%s is not north-up (its geotransform is rotated, or its rows run from "
                              "south to north); warp it first, for example with gdalwarp %s north_up.tif\n",
                     name, name);
        break;
    case grid::GdalOpen::gcps_only:
        std::fprintf(run.out, "%s is georeferenced by ground control points or RPCs alone; warp it "
                              "first, for example with gdalwarp %s north_up.tif\n",
                     name, name);
        break;
    case grid::GdalOpen::complex_cells:
        std::fprintf(run.out, "%s has complex cells; gridbin classifies real values\n", name);
        break;
    case grid::GdalOpen::scaled_cells:
        std::fprintf(run.out, "%s has a scale or offset on its band: its cells are stored values, not the values "
                              "they stand for; unscale it first, for example with gdal_translate -unscale "
                              "-ot Float64 %s unscaled.tif\n",
                     name, name);
        break;
    case grid::GdalOpen::subdatasets:
        // For this status opened.bands carries the number of subdatasets, not of bands, and
        // opened.subdataset is the name put into the suggested command in place of the input's
        // own.
        std::fprintf(run.out, "%s holds %d subdatasets and no band of its own; take one out first, "
                              "for example with gdal_translate %s subdataset1.tif\n",
                     name, opened.bands, opened.subdataset.c_str());
        break;
    // These two print no message. take_raster does not come here with `opened`, and not_a_raster
    // would still end in the status below.
    case grid::GdalOpen::opened:
    case grid::GdalOpen::not_a_raster: break;
    }
    return status_raster_refused;
}

// The coordinate system of a raster read through GDAL, as GDAL tells it (WKT2), for the outputs.
void take_raster_projection(Run& run)
{
    // gdal_input_header fills three records at once; the placement alone is used here, and the
    // header and sides are dropped.
    grid::GridHeader header;
    grid::CellSides sides;
    grid::Placement placement;
    grid::gdal_input_header(*run.reader.gdal, header, sides, placement);
    // A raster without a coordinate system leaves both projection fields of the run as they were,
    // so that ProjectionRead::read is not set beside an empty text.
    if (placement.crs_wkt.empty())
        return;
    run.projection_read = grid::ProjectionRead::read;
    run.projection = placement.crs_wkt;
}

// A raster whose description reaches for a pipe, a device or the network (where not allowed).
int refuse_source(const Run& run, const grid::SourceCheck& check)
{
    // The check names the source that was refused, which can be another file than the input
    // itself, as when a VRT points elsewhere; the messages therefore show both names.
    const char* name = run.input_name.c_str();
    const char* source = check.source.c_str();
    const char* regular_only = "gridbin reads a raster's files only when they are regular files";
    switch (check.refusal) {
    case grid::SourceRefusal::pipe:
        std::fprintf(run.out, "%s reaches for %s, a pipe; %s\n", name, source, regular_only);
        break;
    case grid::SourceRefusal::device:
        std::fprintf(run.out, "%s reaches for %s, a device; %s\n", name, source, regular_only);
        break;
    case grid::SourceRefusal::socket:
        std::fprintf(run.out, "%s reaches for %s, a socket; %s\n", name, source, regular_only);
        break;
    case grid::SourceRefusal::network:
        // This refusal can be lifted by the user, so its message names the option instead of the
        // rule about regular files.
        std::fprintf(run.out, "%s reaches for %s over the network; --allow-network-sources lets it\n", name,
                     source);
        break;
    case grid::SourceRefusal::too_deep:
        std::fprintf(run.out, "%s nests VRTs more than %d deep (at %s)\n", name, grid::most_nested_vrts, source);
        break;
    case grid::SourceRefusal::none: break;
    }
    return status_raster_refused;
}

}  // namespace

// Checks the sources twice, around the opening. status_ok does not mean that a raster was opened:
// when GDAL takes no hold of the input, opened.input is null and the caller must look at it. After
// a refusal the returned status is status_raster_refused and no open input is left in `opened`.
int open_raster(Run& run, const std::string& driver, grid::GdalInputResult& opened)
{
    set_gdal_threads(run);
    // This check goes by the input's name and must precede gdal_input_open, since opening is
    // itself what would reach for a pipe, a device or the network.
    const grid::SourceCheck before = grid::gdal_limit_sources(run.input_name, run.allow_network);
    if (before.refusal != grid::SourceRefusal::none)
        return refuse_source(run, before);
    opened = grid::gdal_input_open(run.input_name, driver);
    if (!opened.input)
        return status_ok;
    // The second check goes by the files that the opened input reports, which can be asked for
    // only once it is open.
    const grid::SourceCheck after = grid::gdal_input_files_check(*opened.input, run.allow_network);
    if (after.refusal == grid::SourceRefusal::none)
        return status_ok;
    // The input is closed before the refusal is printed, and the pointer cleared so that the
    // caller cannot use or close it again.
    grid::gdal_input_close(opened.input);
    opened.input = nullptr;
    return refuse_source(run, after);
}

// Opens the input into run.input under the same source rules as open_raster. A refused source
// gives status 8, and a failed opening gives 98 with the reason in `error`.
int open_virtual_input(Run& run)
{
    const grid::SourceCheck before = grid::gdal_limit_sources(run.input_name, run.allow_network);
    if (before.refusal != grid::SourceRefusal::none)
        return refuse_source(run, before);
    std::string error;
    run.input = grid::open_virtual_input(run.input_name, error);
    if (!run.input) {
        std::fprintf(run.out, "could not open input file %s: %s\n", run.input_name.c_str(), error.c_str());
        return status_bad_input;
    }
    // The archive a virtual path reads is the input's own file: no output may be written over it.
    if (const std::string local = grid::gdal_virtual_local_file(run.input_name); !local.empty()) {
        // A file whose id cannot be told is left out, as there would be no identity to compare an
        // output with.
        if (const platform::FileId id = platform::file_id(local); id.known)
            run.input_files.push_back(id);
    }
    return status_ok;
}

// Turns an opened raster into the run's reader, or prints why it is refused. On refusal the run's
// encoding, reader and file list stay untouched. The reader must be opened before the files and
// the projection are asked for, because both go through run.reader.gdal.
int take_raster(Run& run, grid::GdalInputResult opened)
{
    if (opened.status != grid::GdalOpen::opened)
        return refuse_raster(run, opened);
    run.input_encoding = GridEncoding::gdal;
    run.reader = grid::grid_reader_open(opened.input, run.input);
    // A raster can consist of several files, such as a VRT and its sources, so the id of each one
    // that can be identified joins input_files.
    for (const std::string& file : grid::gdal_input_files(*run.reader.gdal)) {
        if (const platform::FileId id = platform::file_id(file); id.known)
            run.input_files.push_back(id);
    }
    take_raster_projection(run);
    return status_ok;
}

namespace {

// The staging folder, the files GDAL may write in it, and the GeoTIFF's writer: the output's
// own file, or for a COG the GeoTIFF it is copied from.
bool start_staged_tiff(Run& run, const std::string& place)
{
    // When no staging folder can be made, the function ends before a signal cleanup is registered
    // or a writer opened.
    if (!platform::stage_output(run.output_name, run.staged, place))
        return false;
    // The name inside the folder: for folder "/tmp/x" and staged name "/tmp/x/out.tif", 6 + 1
    // characters are skipped and "out.tif" remains.
    const std::string base = run.staged.staged.substr(run.staged.folder.size() + 1);
    std::vector<std::string> names = grid::geotiff_side_files(base);
    std::string written = run.staged.staged;
    // For a COG the writer gets a second file in the same folder. With base "out.tif" it fills
    // "out.tif.whole.tif", while the staged name itself stays free for make_cog to write at the
    // end.
    if (run.cog) {
        const std::string source = base + ".whole.tif";
        run.cog_source = run.staged.folder + "/" + source;
        written = run.cog_source;
        for (const std::string& name : {source, source + ".ovr", source + ".aux.xml", base + ".ovr.tmp"})
            names.push_back(name);
    }
    // The names are registered before the writer opens, so that a signal arriving while files are
    // being written finds them on the list. A further file that GDAL may leave in the folder has
    // to be added to `names` above.
    platform::remove_staged_on_signal(run.staged, names);
    set_gdal_threads(run);
    run.writer = grid::grid_writer_open(written, run.tiff);
    return true;
}

// The COG copied from the complete GeoTIFF, which then goes.
int make_cog(Run& run)
{
    std::string error;
    const bool made = grid::gdal_make_cog(run.cog_source, run.staged.staged, run.cog_options, error);
    // The source and its side files go whether or not the copy succeeded. They must be gone before
    // publishing: publish_object uploads each entry it finds in the staging folder, and would
    // otherwise send "out.tif.whole.tif" along.
    for (const std::string& name : {run.cog_source, run.cog_source + ".ovr", run.cog_source + ".aux.xml"})
        platform::remove_regular_file(name, {});
    if (made)
        return status_ok;
    // The message gives the output's name as the user typed it, not the staged one, which the user
    // has not seen.
    print_write_error(run, run.output_name);
    std::fprintf(run.out, "GDAL: %s\n", error.c_str());
    return status_write_failed;
}

}  // namespace

// Decides whether the output may be written at all, and then starts its staging. The checks on a
// local output come first, so a refusal leaves no staging folder behind.
bool stage_tiff(Run& run)
{
    // An object has no older files here to keep or check: its staging folder is the system's.
    if (run.object_output)
        return start_staged_tiff(run, grid::object_staging_place());
    std::error_code error;
    // status follows symbolic links, so a link is judged by its target. A name that does not exist
    // yet passes, while an existing directory or device is refused. The error_code form reports a
    // failure without throwing.
    const std::filesystem::file_status status = std::filesystem::status(platform::path_of(run.output_name), error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return false;
    // The comparison is by file identity and not by name, so that an output reaching one of the
    // kept files under another path is refused too.
    const std::vector<platform::FileId> kept = kept_files(run);
    const platform::FileId existing = platform::file_id(run.output_name);
    for (const platform::FileId& id : kept) {
        if (platform::same_file_id(existing, id))
            return false;
    }
    // The order matters: start_staged_tiff runs only if the mislabelling test has passed, since it
    // already creates the folder and opens the writer.
    return !input_file_mislabels(run, run.output_name) && start_staged_tiff(run, {});
}

// Puts the finished GeoTIFF in its place. The writer's file must be complete by now, as a COG is
// copied from it and the staged files are published as they stand.
int publish_tiff(Run& run)
{
    if (run.cog) {
        // The COG is made before older side files are touched, so a failed copy returns with those
        // files still beside the output.
        if (const int status = make_cog(run); status != status_ok)
            return status;
    }
    // publish_object removes stale side objects itself, so the local steps below are skipped.
    if (run.object_output)
        return publish_object(run);
    // Older side files go before the new ones arrive. In the reverse order this loop would delete
    // side files just published under the same names.
    for (const std::string& name : grid::geotiff_side_files(run.output_name)) {
        // The kept files are passed along to be spared. Only the result `failed` ends the run;
        // with another result the loop goes on to the next name.
        if (platform::remove_side_file(name, kept_files(run)) == platform::SideRemove::failed) {
            std::fprintf(run.out, "error removing %s\n", name.c_str());
            return status_write_failed;
        }
    }
    std::string failed;
    // `failed` receives the name to report, which may be a side file and not the output itself.
    if (!platform::publish_staged(run.staged, failed)) {
        print_write_error(run, failed);
        return status_write_failed;
    }
    return status_ok;
}

// Checks the header against the chosen cell type, so run.header and run.tiff must be filled before
// the call.
int check_tiff_can_hold(Run& run)
{
    const char* type = grid::cell_type_name(run.tiff.type);
    // A GeoTIFF needs at least one column and one row, so a count that walks as 0 is refused.
    if (grid::walk_count(run.header.ncols) < 1 || grid::walk_count(run.header.nrows) < 1) {
        std::fprintf(run.out, "the GeoTIFF %s cannot hold a grid of ncols %s and nrows %s\n", run.output_name.c_str(),
                     grid::formatted_number(run.header.ncols).c_str(),
                     grid::formatted_number(run.header.nrows).c_str());
        return status_output_cannot_hold;
    }
    // A Byte output, for instance, holds 0 to 255, so a nodata value of -9999 is refused here. The
    // message ends differently depending on whether that value came from --nodata or from the
    // input.
    if (!grid::cell_type_holds(run.tiff.type, run.header.nodata_value)) {
        std::fprintf(run.out, "the %s GeoTIFF %s cannot hold the nodata value %s%s\n", type, run.output_name.c_str(),
                     grid::formatted_number(run.header.nodata_value).c_str(),
                     run.output_nodata ? " given with --nodata" : "; choose one it holds with --nodata");
        return status_output_cannot_hold;
    }
    return status_ok;
}

// Reports a projection that could not be carried over. It reads run.writer.crs_unread, so it has a
// meaning only after the writer was opened. An unread projection file is reported first, and its
// status wins.
int check_tiff_projection(Run& run)
{
    const std::string input_projection = grid::projection_name(run.input_name);
    if (const int status = report_unread_projection(run); status != status_ok)
        return status;
    if (run.writer.crs_unread) {
        std::fprintf(run.out, "the coordinate system in %s is not one GDAL reads; %s has none\n",
                     input_projection.c_str(), run.output_name.c_str());
        return status_write_failed;
    }
    return status_ok;
}

// Settles the GeoTIFF part of the run from the command line. run.output_encoding must already be
// set, because it decides whether -ot and -co are accepted. Failures here are usage failures with
// status_failed.
int take_tiff_options(Run& run, const Options& options)
{
    // The two options are refused for another encoding instead of being ignored, so that the user
    // does not take the output for something else.
    if (run.output_encoding != GridEncoding::gdal) {
        if (options.cell_type || !options.creation_options.empty()) {
            std::fprintf(run.out, "-ot and -co are for a GeoTIFF output (a name ending in .tif or .tiff, "
                                  "without -f:), not for %s\n", run.output_name.c_str());
            return status_failed;
        }
        return status_ok;
    }
    if (!grid::gdal_built_in()) {
        std::fprintf(run.out, "cannot write %s as a GeoTIFF: this gridbin is built without GDAL support "
                              "(-f:t, -f:s or -f:d choose another encoding)\n", run.output_name.c_str());
        return status_failed;
    }
    // Without -ot the cells are Float64.
    run.tiff.type = options.cell_type.value_or(grid::CellType::float64);
    run.tiff.creation_options = options.creation_options;
    run.cog = options.output_format == OutputFormat::cog;
    // The loop looks at the options as the user gave them. It must run before the COG branch,
    // which replaces run.tiff.creation_options with gridbin's own.
    for (const std::string& option : run.tiff.creation_options) {
        if (grid::creation_option_changes_values(option)) {
            std::fprintf(run.out, "the creation option %s would change class values in %s; gridbin writes every "
                                  "class value exactly\n",
                         option.c_str(), run.output_name.c_str());
            return status_failed;
        }
        // An empty text means that the option is accepted; otherwise the text is the end of the
        // sentence printed here.
        if (const std::string why = grid::refused_creation_option(option, run.cog); !why.empty()) {
            std::fprintf(run.out, "the creation option %s of %s %s\n", option.c_str(), run.output_name.c_str(),
                         why.c_str());
            return status_failed;
        }
    }
    std::string error;
    if (run.cog) {
        // The options are the COG driver's; the GeoTIFF it copies is gridbin's own.
        run.cog_options = grid::cog_creation_options(options.creation_options);
        // From here the two lists differ: cog_options goes to make_cog for the final copy, and
        // tiff.creation_options to the writer of the intermediate file.
        run.tiff.creation_options = grid::cog_source_options();
        if (!grid::gdal_check_cog_options(run.cog_options, error)) {
            std::fprintf(run.out, "GDAL refuses the creation options of %s: %s\n", run.output_name.c_str(),
                         error.c_str());
            return status_failed;
        }
        return status_ok;
    }
    // GDAL has its own say after gridbin's rules, so an option it does not accept ends the run
    // here instead of when the writer opens.
    if (!grid::gdal_check_creation_options(run.tiff.creation_options, error)) {
        std::fprintf(run.out, "GDAL refuses the creation options of %s: %s\n", run.output_name.c_str(),
                     error.c_str());
        return status_failed;
    }
    return status_ok;
}

// Adds GDAL's own reason when the writer holds one, and prints nothing otherwise, so a caller need
// not test for it first.
void print_gdal_error(const Run& run)
{
    if (!run.writer.error.empty())
        std::fprintf(run.out, "GDAL: %s\n", run.writer.error.c_str());
}

}  // namespace app::gridbin_run
