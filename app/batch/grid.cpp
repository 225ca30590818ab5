// One grid of a batch (declared in app/batch/run.h): gridbin run on it unless it is done, the
// statistics of its output read, its VRT written, its record written.

#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/batch/files.h"
#include "app/batch/places.h"
#include "app/batch/progress.h"
#include "app/batch/record.h"
#include "app/batch/run.h"
#include "grid/binary/binary_grid.h"
#include "grid/gdal/gdal_grid.h"
#include "grid/text/number_text.h"
#include "grid/virtual_input.h"
#include "grid/vrt.h"
#include "platform/batch_system.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Enough of gridbin's output for its last message: the dots of a long grid come before it.
constexpr std::size_t kept_output_bytes = 8192;

// gridbin-vrt is installed beside gridbin.
std::string gridbin_vrt(const BatchOptions& options)
{
    const fs::path gridbin = options.gridbin;
    if (!gridbin.has_parent_path())
        return "gridbin-vrt";
    return (gridbin.parent_path() / "gridbin-vrt").string();
}

bool done_before(const BatchOptions& options, const std::string& input, const std::string& output)
{
    const std::optional<GridRecord> record = read_record(options.status_folder, input);
    return record && record_still_true(*record, output, platform::host_name()).empty();
}

// The six that gridbin writes into a GeoTIFF's band metadata, under the names of the slots,
// read through gridbin's GDAL module (loaded once per process, on the first GeoTIFF).
std::optional<StatsSummary> geotiff_statistics(const std::string& output)
{
    const std::vector<std::string> keys(std::begin(stats_names), std::end(stats_names));
    std::vector<std::string> texts;
    if (!grid::gdal_band_metadata(output, keys, texts))
        return std::nullopt;
    StatsValues six{};
    for (std::size_t i = 0; i < six.size(); ++i)
        if (!grid::parse_number_word(texts[i].data(), texts[i].data() + texts[i].size(), six[i]))
            return std::nullopt;
    return stats_from_values(six);
}

// The six a text output's gridbin wrote with --statistics (one line of six numbers), then the
// file removed: it is the batch's own, beside the record.
std::optional<StatsSummary> statistics_file(const std::string& name)
{
    std::string line;
    const bool read = read_file(name, line);
    std::error_code error;
    fs::remove(name, error);
    StatsValues six{};
    std::size_t at = 0;
    for (std::size_t i = 0; read && i < six.size(); ++i) {
        const std::size_t end = line.find_first_of(" \n", at);
        if (end == std::string::npos || !grid::parse_number_word(line.data() + at, line.data() + end, six[i]))
            return std::nullopt;
        at = end + 1;
    }
    if (!read || at != line.size())
        return std::nullopt;
    return stats_from_values(six);
}

// The header of a binary output, a virtual one read through GDAL.
std::optional<grid::GridHeader> output_header(const BatchOptions& options, const std::string& output)
{
    std::string error;
    std::FILE* file = is_virtual(output) ? grid::open_virtual_input(output, error) : std::fopen(output.c_str(), "rb");
    if (!file)
        return std::nullopt;
    grid::GridHeader header;
    const bool read = grid::read_binary_header(file, options.format, header);
    std::fclose(file);
    if (!read)
        return std::nullopt;
    return header;
}

std::optional<StatsSummary> header_statistics(const BatchOptions& options, const std::string& output)
{
    if (options.format == grid::GridEncoding::gdal)
        return geotiff_statistics(output);
    const std::optional<grid::GridHeader> header = output_header(options, output);
    if (!header)
        return std::nullopt;
    return grid::header_statistics(*header);
}

// The VRT of a binary output on a virtual file system, which nothing can be written beside:
// made from its header into the status folder (remote_vrt_path), its source the object's name.
// Empty when written, else why not.
std::string write_remote_vrt(const BatchOptions& options, const GridRecord& record)
{
    if (!grid::xml_can_carry(record.output, false))
        return "the grid's name holds bytes XML cannot carry";
    const std::optional<grid::GridHeader> header = output_header(options, record.output);
    if (!header)
        return "error reading file header from " + record.output;
    const grid::VrtLayout layout = grid::vrt_layout(*header, options.format);
    if (layout.columns == 0 || layout.rows == 0)
        return "no cells to describe in " + record.output;
    const std::string name = remote_vrt_path(options.status_folder, record.input);
    std::error_code error;
    fs::create_directories(fs::path(name).parent_path(), error);
    if (!write_file_whole(name, grid::vrt_document(*header, options.format, record.output, false)))
        return "error writing " + name;
    return std::string();
}

}  // namespace

bool run_grid(const BatchOptions& options, const std::string& input, std::FILE* out)
{
    GridRecord record;
    record.input = input;
    record.output = output_name(options, input);
    if (done_before(options, input, record.output)) {
        report_grid('s');
        report_grid('d');
        return true;
    }
    report_grid('s');
    // Gone while it runs: a run that is killed leaves the grid missing, not done or failed.
    remove_record(options.status_folder, input);
    const std::string host = platform::host_name();
    // The input as it was before the run: one replaced during it is not the one of the record.
    record.input_identity = identity_text(batch_stamp(input), host);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> command = {options.gridbin, input, record.output};
    if (options.format != grid::GridEncoding::gdal)
        command.push_back(format_option(options.format));  // a .tif name alone makes a GeoTIFF
    for (const std::string& argument : gridbin_arguments(options))
        command.push_back(argument);
    // One thread a grid unless told (0: gridbin's own default, every CPU), for its rows and its
    // GeoTIFF blocks alike: the jobs side by side take the processors.
    if (options.threads_per_grid > 0)
        command.push_back("--threads=" + std::to_string(options.threads_per_grid));
    command.insert(command.end(), options.geotiff_options.begin(), options.geotiff_options.end());
    const std::string statistics = record_path(options.status_folder, input) + ".stats";
    if (options.format == grid::GridEncoding::text) {
        std::error_code error;
        fs::create_directories(fs::path(statistics).parent_path(), error);
        command.push_back("--statistics=" + statistics);
    }
    const platform::ProcessOutcome run = platform::run_process(command, kept_output_bytes);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record.status = run.started ? run.status : 127;
    record.message = run.started ? last_message(run.output) : "cannot run " + options.gridbin + ": " + run.output;
    if (record.status == 0) {
        record.warning = final_warning(run.output);
        if (!record.warning.empty())
            record.message.clear();
    }
    // Stamped before its statistics are read: asking a server again for an object also drops
    // what GDAL kept of it from before the run.
    const platform::FileStamp output_stamp = record.status == 0 ? batch_stamp(record.output) : platform::FileStamp();
    if (options.format == grid::GridEncoding::text)
        record.stats = statistics_file(statistics);
    else if (record.status == 0)
        record.stats = header_statistics(options, record.output);
    if (record.status == 0 && grid::is_binary(options.format) && is_virtual(record.output)) {
        const std::string why = write_remote_vrt(options, record);
        if (!why.empty())
            record.message = "no VRT: " + why;
    } else if (record.status == 0 && grid::is_binary(options.format)) {
        // The VRT that opens the output in GDAL, made here so that the mosaic need not. The
        // grid is done without it (a name that XML cannot carry has none), only not in the mosaic.
        const platform::ProcessOutcome vrt = platform::run_process(
            {gridbin_vrt(options), record.output, format_option(options.format)}, kept_output_bytes);
        if (!vrt.started || vrt.status != 0)
            record.message = "no VRT: " + (vrt.started ? last_message(vrt.output) : vrt.output);
    }
    record.state = record.status == 0 ? "done" : "failed";
    if (record.status == 0) {
        record.output_identity = identity_text(output_stamp, host);
        if (record.output_identity.empty()) {
            std::fprintf(out, "%s: status 0 but no output file %s\n", input.c_str(), record.output.c_str());
            std::fflush(out);
            report_grid('f');
            return false;
        }
    } else {
        record.stats.reset();
    }
    if (!write_record(options.status_folder, record)) {
        std::fprintf(out, "%s: cannot write its record into %s\n", input.c_str(), options.status_folder.c_str());
        std::fflush(out);
        report_grid('f');
        return false;
    }
    if (record.status != 0) {
        std::fprintf(out, "%s: status %d: %s\n", input.c_str(), record.status, record.message.c_str());
        std::fflush(out);
    }
    report_grid(record.status == 0 ? 'd' : 'f');
    return record.status == 0;
}

}  // namespace app
