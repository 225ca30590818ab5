// The collect step of gridbin-batch (declared in app/batch/run.h): the records of a batch
// turned into its report, the list of grids to run again, the pooled statistics and a mosaic.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/batch/batch_list.h"
#include "app/batch/files.h"
#include "app/batch/places.h"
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
    long long without_statistics = 0;  // done grids whose statistics could not be read
    PooledStats pooled;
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

// The files the built mosaic takes its cells from: each SourceFilename of the VRT, relative to
// its folder where it says so.
std::vector<std::string> mosaic_sources(const std::string& mosaic)
{
    std::vector<std::string> sources;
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
        sources.push_back(relative ? (folder / name).string() : name);
        at = close;
    }
    return sources;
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

std::uint64_t add_hash(std::uint64_t hash, const std::string& text)
{
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    hash ^= 0xffu;  // the end of a piece: "ab","c" and "a","bc" differ
    return hash * 1099511628211ull;
}

// The mosaic of the outputs done, gathered one grid at a time: what gdalbuildvrt is to be given
// (STATUS/mosaic.list, one name a line), the outputs that cannot be in it and why, and a hash of
// everything that decides what gdalbuildvrt would make and what is printed of it (each source's
// name and identity, the outputs left out), so that an unchanged batch keeps its mosaic.
struct MosaicPlan {
    FileWriter list;
    long long listed = 0;
    long long done = 0;
    std::vector<std::pair<std::string, std::string>> left_out;  // output, why
    // The outputs of the VRTs in the status folder (the binary outputs on a virtual file
    // system), by VRT, sorted.
    std::vector<std::pair<std::string, std::string>> status_vrts;
    std::uint64_t key = 14695981039346656037ull;
};

// An output done: the mosaic takes it, or the VRT beside a binary one. GDAL reads its list one
// name a line (a carriage return ends a line too), so a name holding either cannot be in it, nor
// a binary output without its VRT.
void plan_source(const BatchOptions& options, MosaicPlan& plan, const GridRecord& record)
{
    ++plan.done;
    const std::string source = !grid::is_binary(options.format) ? record.output
                               : is_virtual(record.output)      ? remote_vrt_path(options.status_folder, record.input)
                                                                : record.output + ".vrt";
    std::string why;
    platform::FileStamp stamp;
    if (source.find('\n') != std::string::npos)
        why = "a line end in its name";
    else if (source.find('\r') != std::string::npos)
        why = "a carriage return in its name";
    else if (stamp = batch_stamp(source); !stamp.known)
        why = record.message.compare(0, 6, "no VRT") == 0 ? record.message : "no VRT";
    if (!why.empty()) {
        plan.key = add_hash(add_hash(plan.key, record.output), why);
        plan.left_out.emplace_back(record.output, why);
        return;
    }
    add_to_file(plan.list, source + '\n');
    if (source != record.output && source != record.output + ".vrt")
        plan.status_vrts.emplace_back(source, record.output);
    ++plan.listed;
    plan.key = add_hash(add_hash(plan.key, source), identity_text(stamp, std::string()));
}

// What the last mosaic built was made of (STATUS/mosaic.key): the plan's hash, the mosaic's
// identity, whether it held every output done, then what was printed of it.
std::string mosaic_key_path(const BatchOptions& options)
{
    return (fs::path(options.status_folder) / "mosaic.key").string();
}

std::string key_head(const BatchOptions& options, std::uint64_t key)
{
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
    return std::string(hex) + '\n' + options.mosaic + '\n';
}

bool local_source_taken(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& taken, const std::string& source)
{
    const platform::FileStamp stamp = platform::file_stamp(source);
    return stamp.known && std::binary_search(taken.begin(), taken.end(), std::make_pair(stamp.device, stamp.inode));
}

// The outputs listed that the built mosaic does not take its cells from, with the reason
// gdalbuildvrt gave; which it holds is read from the mosaic itself, by the local files'
// identities (whatever the spelling of their names), and virtual ones by their names, which
// gdalbuildvrt keeps as given.
void check_built(const BatchOptions& options, const std::string& list_name, const std::string& printed,
                 MosaicPlan& plan)
{
    std::vector<std::pair<std::string, std::string>>& left_out = plan.left_out;
    std::sort(plan.status_vrts.begin(), plan.status_vrts.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> taken;
    std::vector<std::string> taken_virtual;
    for (const std::string& source : mosaic_sources(options.mosaic)) {
        if (is_virtual(source)) {
            taken_virtual.push_back(source);
            continue;
        }
        const platform::FileStamp stamp = platform::file_stamp(source);
        if (stamp.known)
            taken.emplace_back(stamp.device, stamp.inode);
    }
    std::sort(taken.begin(), taken.end());
    std::sort(taken_virtual.begin(), taken_virtual.end());
    const std::string list = read_file_whole(list_name);
    const bool binary = grid::is_binary(options.format);
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = list.find('\n', start);
        const std::string source = list.substr(start, end - start);
        start = end + 1;
        if (is_virtual(source) ? !std::binary_search(taken_virtual.begin(), taken_virtual.end(), source)
                               : !local_source_taken(taken, source)) {
            const auto vrt = std::lower_bound(plan.status_vrts.begin(), plan.status_vrts.end(),
                                              std::make_pair(source, std::string()));
            const bool in_status = vrt != plan.status_vrts.end() && vrt->first == source;
            left_out.emplace_back(in_status ? vrt->second : binary ? source.substr(0, source.size() - 4) : source,
                                  skipped_why(printed, source));
        }
    }
}

// gdalbuildvrt over the planned list, unless the mosaic there is the one the same plan built
// before: then what was printed of it is printed again. Each output left out is named with the
// reason. True when every output done is in the mosaic, or when gdalbuildvrt cannot be run here
// at all.
bool write_mosaic(const BatchOptions& options, MosaicPlan& plan, std::FILE* out)
{
    const std::string list_name = plan.list.name;
    if (!finish_file(plan.list) || plan.listed == 0) {
        std::fputs("no mosaic: no outputs to put in it\n", out);
        for (const auto& [output, why] : plan.left_out)
            std::fprintf(out, "not in the mosaic: %s: %s\n", output.c_str(), why.c_str());
        return false;
    }
    const std::string key_name = mosaic_key_path(options);
    const std::string head = key_head(options, plan.key);
    const std::string kept = read_file_whole(key_name);
    const std::size_t identity_end = kept.find('\n', head.size());
    if (kept.compare(0, head.size(), head) == 0 && identity_end != std::string::npos &&
        kept.substr(head.size(), identity_end - head.size()) ==
            identity_text(platform::file_stamp(options.mosaic), std::string()) &&
        identity_end + 2 < kept.size()) {
        std::fputs(kept.c_str() + identity_end + 3, out);
        return kept[identity_end + 1] == '1';
    }
    std::error_code error;
    fs::remove(key_name, error);
    std::vector<std::pair<std::string, std::string>>& left_out = plan.left_out;
    // GDAL lists a raster's folder when it opens it, to look for the files beside it: for a
    // folder of N outputs that is N listings of N names. Told not to, it asks for each file
    // beside by its name, and finds the same.
    platform::set_environment_default("GDAL_DISABLE_READDIR_ON_OPEN", "TRUE");
    const platform::ProcessOutcome built = platform::run_process(
        {"gdalbuildvrt", "-q", "-overwrite", "-input_file_list", list_name, options.mosaic}, 1 << 20);
    std::string printed;
    bool whole = true;
    if (!built.started) {
        printed = "no mosaic: cannot run gdalbuildvrt: " + built.output + "\n";
    } else if (built.status != 0) {
        printed = "no mosaic: gdalbuildvrt ended with status " + std::to_string(built.status) + ": " +
                  last_message(built.output) + "\n";
        whole = false;
    } else {
        check_built(options, list_name, built.output, plan);
        printed = "mosaic: " + options.mosaic;
        if (!left_out.empty())
            printed += " (without " + std::to_string(left_out.size()) + " of the " + std::to_string(plan.done) +
                       " outputs done)";
        printed += "\n";
    }
    for (const auto& [output, why] : left_out)
        printed += "not in the mosaic: " + output + ": " + why + "\n";
    whole = whole && left_out.empty();
    std::fputs(printed.c_str(), out);
    if (built.started && built.status == 0)
        write_file_whole(key_name, head + identity_text(platform::file_stamp(options.mosaic), std::string()) + '\n' +
                                       (whole ? "1" : "0") + '\n' + printed);
    return whole;
}

// One name a line, as a user reads and writes a list, unless a name of the batch holds a line
// end or ends in a carriage return (which a list of lines ending CRLF drops): then
// NUL-separated, which a list that holds a NUL byte is read as.
bool names_one_a_line(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (name.find('\n') != std::string::npos || (!name.empty() && name.back() == '\r'))
            return false;
    return true;
}

void print_statistics(const Tally& tally, std::FILE* out)
{
    const long long pooled = tally.done - tally.without_statistics;
    if (pooled == 0) {
        std::fputs("statistics: none (none could be read from the outputs)\n", out);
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
    static const std::string host = platform::host_name();
    missing.message = record_still_true(*record, missing.output, host);
    if (missing.message.empty())
        return *record;
    if (missing.message == "not done")
        missing.message.clear();
    return missing;
}

int batch_collect(const BatchOptions& options, const Batch& batch, std::FILE* out)
{
    const std::vector<std::string>& names = batch.names;
    Tally tally;
    FileWriter report;
    FileWriter again;
    MosaicPlan mosaic;
    const bool one_a_line = names_one_a_line(names);
    const bool opened = start_file(report, options.report) && start_file(again, options.failed) &&
                        start_file(mosaic.list, (fs::path(options.status_folder) / "mosaic.list").string());
    add_to_file(report, report_header);
    for (const std::string& input : names) {
        const GridRecord record = reported_record(options, input);
        add_to_file(report, record_row(record));
        if (record.state == "done") {
            ++tally.done;
            plan_source(options, mosaic, record);
            if (record.stats)
                pooled_add(tally.pooled, *record.stats);
            else
                ++tally.without_statistics;
            continue;
        }
        ++(record.state == "failed" ? tally.failed : tally.missing);
        add_to_file(again, input + (one_a_line ? '\n' : '\0'));
    }
    if (batch.left > 0)
        std::fprintf(out, "left the batch: %lld grids whose inputs are gone\n", batch.left);
    std::fprintf(out, "%lld grids: %lld done, %lld failed, %lld missing\n", static_cast<long long>(names.size()),
                 tally.done, tally.failed, tally.missing);
    if (tally.done > 0)
        print_statistics(tally, out);
    if (!opened || !finish_file(report) || !finish_file(again)) {
        std::fprintf(out, "gridbin-batch: cannot write %s or %s\n", options.report.c_str(), options.failed.c_str());
        return batch_status_trouble;
    }
    std::fprintf(out, "report: %s\n", options.report.c_str());
    if (tally.done < static_cast<long long>(names.size()))
        std::fprintf(out, "to run again: %s\n", options.failed.c_str());
    bool mosaic_whole = true;
    if (tally.done > 0)
        mosaic_whole = write_mosaic(options, mosaic, out);
    else
        finish_file(mosaic.list);
    return tally.done == static_cast<long long>(names.size()) && mosaic_whole ? batch_status_ok
                                                                              : batch_status_not_done;
}

}  // namespace app
