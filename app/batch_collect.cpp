// The collect step of gridbin-batch (declared in app/batch_run.h): the records of a batch
// turned into its report, the list of grids to run again, the pooled statistics and a mosaic.

#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/batch_files.h"
#include "app/batch_record.h"
#include "app/batch_run.h"
#include "grid/number_text.h"
#include "platform/process.h"
#include "stats/pooled_stats.h"

namespace app {
namespace {

namespace fs = std::filesystem;

struct Tally {
    long long done = 0;
    long long failed = 0;
    long long missing = 0;
    long long without_statistics = 0;  // done grids whose output holds none (text) or none read
    PooledStats pooled;
};

// The record of `input` as the report shows it: a grid done whose output has gone since is
// missing again, as the next run will see it.
GridRecord reported_record(const BatchOptions& options, const std::string& input)
{
    std::optional<GridRecord> record = read_record(options.status_folder, input);
    if (!record) {
        GridRecord missing;
        missing.input = input;
        missing.output = output_name(options, input);
        missing.state = "missing";
        return missing;
    }
    std::error_code error;
    if (record->status == 0 && !fs::exists(record->output, error))
        record->state = "missing";
    return *record;
}

// gdalbuildvrt over the outputs done (the VRT beside each binary one, which the run wrote):
// one raster of the whole set. GDAL reads its list one name a line, so a name holding a line
// end cannot be in it, nor a binary output without its VRT.
void write_mosaic(const BatchOptions& options, const std::vector<std::string>& sources, std::FILE* out)
{
    std::string list;
    long long left_out = 0;
    for (const std::string& source : sources) {
        std::error_code error;
        if (source.find('\n') != std::string::npos || !fs::exists(source, error)) {
            ++left_out;
            continue;
        }
        list += source + '\n';
    }
    const std::string list_name = (fs::path(options.status_folder) / "mosaic.list").string();
    if (list.empty() || !write_file_whole(list_name, list)) {
        std::fputs("no mosaic: no outputs to put in it\n", out);
        return;
    }
    const platform::ProcessOutcome built = platform::run_process(
        {"gdalbuildvrt", "-q", "-overwrite", "-input_file_list", list_name, options.mosaic}, 8192);
    if (!built.started)
        std::fprintf(out, "no mosaic: cannot run gdalbuildvrt: %s\n", built.output.c_str());
    else if (built.status != 0)
        std::fprintf(out, "no mosaic: gdalbuildvrt ended with status %d: %s\n", built.status,
                     last_message(built.output).c_str());
    else if (left_out > 0)
        std::fprintf(out, "mosaic: %s (without %lld outputs: no VRT, or a line end in the name)\n",
                     options.mosaic.c_str(), left_out);
    else
        std::fprintf(out, "mosaic: %s\n", options.mosaic.c_str());
}

// One name a line, as a user reads and writes a list, unless a name holds a line end: then
// NUL-separated, which a list that holds a NUL byte is read as.
std::string name_list(const std::vector<std::string>& names)
{
    bool one_a_line = true;
    for (const std::string& name : names)
        one_a_line = one_a_line && name.find('\n') == std::string::npos;
    std::string bytes;
    for (const std::string& name : names) {
        bytes += name;
        bytes += one_a_line ? '\n' : '\0';
    }
    return bytes;
}

void print_statistics(const BatchOptions& options, const Tally& tally, std::FILE* out)
{
    const long long pooled = tally.done - tally.without_statistics;
    if (pooled == 0) {
        std::fputs(options.format == 't' ? "statistics: none (text outputs carry none)\n"
                                         : "statistics: none (none could be read from the outputs)\n",
                   out);
        return;
    }
    const StatsSummary s = pooled_finish(tally.pooled);
    std::fprintf(out, "statistics of %lld grids%s: cell_count %s, min_value %s, max_value %s, value_sum %s, "
                      "mean_value %s, std_dev %s\n",
                 pooled, tally.without_statistics > 0 ? " (the others carry none)" : "",
                 grid::formatted_number(s.cell_count).c_str(), grid::formatted_number(s.min_value).c_str(),
                 grid::formatted_number(s.max_value).c_str(), grid::formatted_number(s.value_sum).c_str(),
                 grid::formatted_number(s.mean_value).c_str(), grid::formatted_number(s.std_dev).c_str());
}

}  // namespace

int batch_collect(const BatchOptions& options, const std::vector<std::string>& names, std::FILE* out)
{
    Tally tally;
    std::string report = report_header;
    std::vector<std::string> again;
    std::vector<std::string> sources;
    for (const std::string& input : names) {
        const GridRecord record = reported_record(options, input);
        report += record_row(record);
        if (record.state == "done") {
            ++tally.done;
            const bool binary = options.format == 's' || options.format == 'd';
            sources.push_back(binary ? record.output + ".vrt" : record.output);
            if (record.stats)
                pooled_add(tally.pooled, *record.stats);
            else
                ++tally.without_statistics;
            continue;
        }
        ++(record.state == "failed" ? tally.failed : tally.missing);
        again.push_back(input);
    }
    std::fprintf(out, "%lld grids: %lld done, %lld failed, %lld missing\n", static_cast<long long>(names.size()),
                 tally.done, tally.failed, tally.missing);
    if (tally.done > 0)
        print_statistics(options, tally, out);
    if (!write_file_whole(options.report, report) || !write_file_whole(options.failed, name_list(again))) {
        std::fprintf(out, "gridbin-batch: cannot write %s or %s\n", options.report.c_str(), options.failed.c_str());
        return batch_status_trouble;
    }
    std::fprintf(out, "report: %s\n", options.report.c_str());
    if (!again.empty())
        std::fprintf(out, "to run again: %s\n", options.failed.c_str());
    if (tally.done > 0)
        write_mosaic(options, sources, out);
    return tally.done == static_cast<long long>(names.size()) ? batch_status_ok : batch_status_not_done;
}

}  // namespace app
