// One grid of a batch (declared in app/batch/run.h): gridbin run on it unless it is done, the
// statistics of its output read, its VRT written, its record written.

#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/batch/record.h"
#include "app/batch/run.h"
#include "grid/binary/binary_grid.h"
#include "grid/text/number_text.h"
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

// The value of "key":"value" in gdalinfo -json's output (band metadata is all text).
bool metadata_value(const std::string& json, const std::string& key, double& value)
{
    std::size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return false;
    at = json.find_first_not_of(" \t\r\n:", at + key.size() + 2);
    if (at == std::string::npos || json[at] != '"')
        return false;
    const std::size_t end = json.find('"', at + 1);
    if (end == std::string::npos)
        return false;
    return grid::parse_number_word(json.data() + at + 1, json.data() + end, value);
}

// The six that gridbin writes into a GeoTIFF's band metadata, under the names of the slots,
// read by GDAL's own gdalinfo (so that nothing here links GDAL).
std::optional<StatsSummary> geotiff_statistics(const std::string& output)
{
    const platform::ProcessOutcome info = platform::run_process({"gdalinfo", "-json", output}, 1 << 20);
    StatsValues six{};
    if (!info.started || info.status != 0)
        return std::nullopt;
    for (int i = 0; i < stats_count; ++i)
        if (!metadata_value(info.output, stats_names[i], six[static_cast<std::size_t>(i)]))
            return std::nullopt;
    return stats_from_values(six);
}

std::optional<StatsSummary> header_statistics(const BatchOptions& options, const std::string& output)
{
    if (options.format == grid::GridEncoding::text)
        return std::nullopt;
    if (options.format == grid::GridEncoding::gdal)
        return geotiff_statistics(output);
    std::FILE* file = std::fopen(output.c_str(), "rb");
    if (!file)
        return std::nullopt;
    grid::GridHeader header;
    const bool read = grid::read_binary_header(file, options.format, header);
    std::fclose(file);
    if (!read)
        return std::nullopt;
    return grid::header_statistics(header);
}

}  // namespace

bool run_grid(const BatchOptions& options, const std::string& input, std::FILE* out)
{
    GridRecord record;
    record.input = input;
    record.output = output_name(options, input);
    if (done_before(options, input, record.output))
        return true;
    // Gone while it runs: a run that is killed leaves the grid missing, not done or failed.
    remove_record(options.status_folder, input);
    const std::string host = platform::host_name();
    // The input as it was before the run: one replaced during it is not the one of the record.
    record.input_identity = identity_text(platform::file_stamp(input), host);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> command = {options.gridbin, input, record.output};
    if (options.format != grid::GridEncoding::gdal)
        command.push_back(format_option(options.format));  // a .tif name alone makes a GeoTIFF
    for (const std::string& argument : gridbin_arguments(options))
        command.push_back(argument);
    // One thread a grid unless told (0: gridbin's own default, every CPU): the jobs side by side
    // take the processors.
    if (options.threads_per_grid > 0)
        command.push_back("--threads=" + std::to_string(options.threads_per_grid));
    command.insert(command.end(), options.geotiff_options.begin(), options.geotiff_options.end());
    const platform::ProcessOutcome run = platform::run_process(command, kept_output_bytes);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record.status = run.started ? run.status : 127;
    record.message = run.started ? last_message(run.output) : "cannot run " + options.gridbin + ": " + run.output;
    if (record.status == 0) {
        record.warning = final_warning(run.output);
        if (!record.warning.empty())
            record.message.clear();
    }
    if (record.status == 0 && options.format != grid::GridEncoding::text)
        record.stats = header_statistics(options, record.output);
    if (record.status == 0 && grid::is_binary(options.format)) {
        // The VRT that opens the output in GDAL, made here so that the mosaic need not. The
        // grid is done without it (a name that XML cannot carry has none), only not in the mosaic.
        const platform::ProcessOutcome vrt = platform::run_process(
            {gridbin_vrt(options), record.output, format_option(options.format)}, kept_output_bytes);
        if (!vrt.started || vrt.status != 0)
            record.message = "no VRT: " + (vrt.started ? last_message(vrt.output) : vrt.output);
    }
    record.state = record.status == 0 ? "done" : "failed";
    if (record.status == 0) {
        record.output_identity = identity_text(platform::file_stamp(record.output), host);
        if (record.output_identity.empty()) {
            std::fprintf(out, "%s: status 0 but no output file %s\n", input.c_str(), record.output.c_str());
            std::fflush(out);
            return false;
        }
    } else {
        record.stats.reset();
    }
    if (!write_record(options.status_folder, record)) {
        std::fprintf(out, "%s: cannot write its record into %s\n", input.c_str(), options.status_folder.c_str());
        std::fflush(out);
        return false;
    }
    if (record.status != 0) {
        std::fprintf(out, "%s: status %d: %s\n", input.c_str(), record.status, record.message.c_str());
        std::fflush(out);
    }
    return record.status == 0;
}

}  // namespace app
