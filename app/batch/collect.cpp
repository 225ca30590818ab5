// The collect step of gridbin-batch (declared in app/batch/run.h): the records of a batch
// turned into its report, the list of grids to run again, the pooled statistics and a mosaic.

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/batch/files.h"
#include "app/batch/record.h"
#include "app/batch/run.h"
#include "grid/text/number_text.h"
#include "platform/batch_system.h"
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

// The record of `input` as the report shows it: a grid done whose output or input is no longer
// the file of its run is missing again, as the next run will see it, and so is one whose record
// is corrupt; the message says why.
GridRecord reported_record(const BatchOptions& options, const std::string& input)
{
    bool corrupt = false;
    const std::optional<GridRecord> record = read_record(options.status_folder, input, &corrupt);
    GridRecord missing;
    missing.input = input;
    missing.output = output_name(options, input);
    missing.state = "missing";
    if (!record) {
        if (corrupt)
            missing.message = "its record is corrupt";
        return missing;
    }
    if (record->state == "failed" && record->output == missing.output)
        return *record;
    missing.message = record_still_true(*record, missing.output, platform::host_name());
    if (missing.message.empty())
        return *record;
    if (missing.message == "not done")
        missing.message.clear();
    return missing;
}

// An output done and what the mosaic takes for it: the output itself, or the VRT beside a binary one.
struct MosaicSource {
    std::string output;
    std::string source;
    std::string message;  // its record's message (why it has no VRT)
};

std::string xml_text(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t end = text[i] == '&' ? text.find(';', i) : std::string::npos;
        if (end == std::string::npos) {
            plain += text[i];
            continue;
        }
        const std::string entity = text.substr(i + 1, end - i - 1);
        const char* const names[][2] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        bool known = false;
        for (const auto& name : names)
            if (entity == name[0]) {
                plain += name[1];
                known = true;
            }
        if (!known && entity.size() > 1 && entity[0] == '#') {
            const long code = entity[1] == 'x' ? std::strtol(entity.c_str() + 2, nullptr, 16)
                                               : std::strtol(entity.c_str() + 1, nullptr, 10);
            if (code > 0 && code < 128) {
                plain += static_cast<char>(code);
                known = true;
            }
        }
        if (!known)
            plain += text.substr(i, end - i + 1);
        i = end;
    }
    return plain;
}

// The files the built mosaic takes its cells from, by their identity (whatever the spelling of
// their names): each SourceFilename of the VRT, relative to its folder where it says so.
std::vector<platform::FileStamp> mosaic_sources(const std::string& mosaic)
{
    std::vector<platform::FileStamp> stamps;
    const std::string xml = read_file_whole(mosaic);
    const fs::path folder = fs::path(mosaic).parent_path();
    std::size_t at = 0;
    while ((at = xml.find("<SourceFilename", at)) != std::string::npos) {
        const std::size_t open_end = xml.find('>', at);
        const std::size_t close = xml.find("</SourceFilename>", at);
        if (open_end == std::string::npos || close == std::string::npos || close < open_end)
            break;
        const bool relative = xml.substr(at, open_end - at).find("relativeToVRT=\"1\"") != std::string::npos;
        const std::string name = xml_text(xml.substr(open_end + 1, close - open_end - 1));
        stamps.push_back(platform::file_stamp(relative ? (folder / name).string() : name));
        at = close;
    }
    return stamps;
}

// Why gdalbuildvrt left `source` out, from the warning it printed for it ("... Skipping NAME").
std::string skipped_why(const std::string& printed, const std::string& source)
{
    const std::string opened = "Can't open " + source + ". Skipping it";
    if (printed.find(opened) != std::string::npos)
        return "gdalbuildvrt cannot open it";
    const std::string skipping = ". Skipping " + source + "\n";
    const std::size_t at = (printed + "\n").find(skipping);
    if (at == std::string::npos)
        return "gdalbuildvrt left it out";
    std::size_t line = printed.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    std::string why = printed.substr(line, at - line);
    const std::size_t colon = why.find(": ");
    if (why.compare(0, 8, "Warning ") == 0 && colon != std::string::npos)
        why = why.substr(colon + 2);
    return why.compare(0, 12, "gdalbuildvrt") == 0 ? why : "gdalbuildvrt: " + why;
}

bool same_file(const platform::FileStamp& a, const platform::FileStamp& b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// gdalbuildvrt over the outputs done (the VRT beside each binary one, which the run wrote):
// one raster of the whole set. GDAL reads its list one name a line (a carriage return ends a
// line too), so a name holding either cannot be in it, nor a binary output without its VRT;
// gdalbuildvrt itself leaves out a raster unlike the first (another coordinate system, say).
// Each output left out is named with the reason. True when every output done is in the mosaic,
// or when gdalbuildvrt cannot be run here at all.
bool write_mosaic(const BatchOptions& options, const std::vector<MosaicSource>& sources, std::FILE* out)
{
    std::string list;
    std::vector<std::pair<std::string, std::string>> left_out;  // output, why
    std::vector<const MosaicSource*> listed;
    for (const MosaicSource& source : sources) {
        std::error_code error;
        if (source.source.find('\n') != std::string::npos)
            left_out.emplace_back(source.output, "a line end in its name");
        else if (source.source.find('\r') != std::string::npos)
            left_out.emplace_back(source.output, "a carriage return in its name");
        else if (!fs::exists(source.source, error))
            left_out.emplace_back(source.output,
                                  source.message.compare(0, 6, "no VRT") == 0 ? source.message : "no VRT");
        else {
            list += source.source + '\n';
            listed.push_back(&source);
        }
    }
    const std::string list_name = (fs::path(options.status_folder) / "mosaic.list").string();
    bool made = false;
    bool whole = true;
    if (list.empty() || !write_file_whole(list_name, list)) {
        std::fputs("no mosaic: no outputs to put in it\n", out);
        whole = false;
    } else {
        const platform::ProcessOutcome built = platform::run_process(
            {"gdalbuildvrt", "-q", "-overwrite", "-input_file_list", list_name, options.mosaic}, 1 << 20);
        if (!built.started) {
            std::fprintf(out, "no mosaic: cannot run gdalbuildvrt: %s\n", built.output.c_str());
        } else if (built.status != 0) {
            std::fprintf(out, "no mosaic: gdalbuildvrt ended with status %d: %s\n", built.status,
                         last_message(built.output).c_str());
            whole = false;
        } else {
            made = true;
            const std::vector<platform::FileStamp> taken = mosaic_sources(options.mosaic);
            for (const MosaicSource* source : listed) {
                const platform::FileStamp stamp = platform::file_stamp(source->source);
                bool in = false;
                for (const platform::FileStamp& one : taken)
                    in = in || same_file(one, stamp);
                if (!in)
                    left_out.emplace_back(source->output, skipped_why(built.output, source->source));
            }
        }
    }
    if (made && left_out.empty())
        std::fprintf(out, "mosaic: %s\n", options.mosaic.c_str());
    else if (made)
        std::fprintf(out, "mosaic: %s (without %zu of the %zu outputs done)\n", options.mosaic.c_str(), left_out.size(),
                     sources.size());
    for (const auto& [output, why] : left_out)
        std::fprintf(out, "not in the mosaic: %s: %s\n", output.c_str(), why.c_str());
    return whole && left_out.empty();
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
        std::fputs(options.format == grid::GridEncoding::text ? "statistics: none (text outputs carry none)\n"
                                         : "statistics: none (none could be read from the outputs)\n",
                   out);
        return;
    }
    const StatsValues values = stats_values(pooled_finish(tally.pooled));
    std::string named;
    for (std::size_t i = 0; i < values.size(); ++i)
        named += std::string(i == 0 ? "" : ", ") + stats_names[i] + ' ' + grid::formatted_number(values[i]);
    std::fprintf(out, "statistics of %lld grids%s: %s\n", pooled,
                 tally.without_statistics > 0 ? " (the others carry none)" : "", named.c_str());
}

}  // namespace

int batch_collect(const BatchOptions& options, const std::vector<std::string>& names, std::FILE* out)
{
    Tally tally;
    std::string report = report_header;
    std::vector<std::string> again;
    std::vector<MosaicSource> sources;
    for (const std::string& input : names) {
        const GridRecord record = reported_record(options, input);
        report += record_row(record);
        if (record.state == "done") {
            ++tally.done;
            const bool binary = grid::is_binary(options.format);
            sources.push_back({record.output, binary ? record.output + ".vrt" : record.output, record.message});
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
    const bool mosaic_whole = tally.done == 0 || write_mosaic(options, sources, out);
    return tally.done == static_cast<long long>(names.size()) && mosaic_whole ? batch_status_ok
                                                                              : batch_status_not_done;
}

}  // namespace app
