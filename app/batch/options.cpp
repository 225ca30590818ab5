/*
 * Turns the command line of gridbin-batch into BatchOptions, and turns those back into arguments
 * for the programs a batch starts. parse_batch_options reads the mode, then looks each option up
 * in the batch_options table, whose row stores the value. check then judges the whole, and only
 * after that are the defaults filled in, so an empty path still means "not given" while checking.
 * Errors travel as text, and an empty text means none. What shared_arguments writes is read again
 * by parse_batch_options in another process, so the two must change together.
 */
#include "app/batch/options.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/batch/places.h"
#include "grid/base/ascii_case.h"
#include "grid/text/number_text.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using grid::GridEncoding;

std::optional<BatchMode> mode_named(const std::string& name)
{
    if (name == "run")
        return BatchMode::run;
    if (name == "submit")
        return BatchMode::submit;
    if (name == "collect")
        return BatchMode::collect;
    if (name == "rerun")
        return BatchMode::rerun;
    if (name == "task")
        return BatchMode::task;
    if (name == "grids")
        return BatchMode::grids;
    return std::nullopt;
}

bool is_number(const std::string& text)
{
    // The value is dropped: the options keep the text as it was typed, so no digits are lost by
    // converting it and printing it again.
    double value = 0;
    return grid::parse_number_word(text.data(), text.data() + text.size(), value);
}

bool parse_count(const std::string& text, long long& value)
{
    // No sign is accepted, so `--task-id -1` is an error and -1 can only be the default. `value`
    // is left alone on failure.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoll(text.c_str());
    return true;
}

// The gridbin installed beside this program, or else the one on PATH.
std::string default_gridbin()
{
    const std::string self = platform::own_executable();
    if (!self.empty()) {
        const fs::path beside = fs::path(self).parent_path() / "gridbin";
        // With an error_code, a place that cannot be looked at counts as having no gridbin instead
        // of throwing.
        std::error_code error;
        if (fs::exists(beside, error))
            return beside.string();
    }
    return "gridbin";
}

std::string no_error()
{
    return std::string();
}

// What an option's row is given: the options being filled, the option's name and its value.
struct Given {
    // These are references, so a Given must not outlive the call it is made for; the setters copy
    // what they keep.
    BatchOptions& options;
    const std::string& name;
    const std::string& value;
};

// Stores a count option's value in `target`, at most `most`; an error text when it is no count.
template <typename Count>
std::string set_count(const Given& given, Count& target, long long most)
{
    long long count = 0;
    if (!parse_count(given.value, count))
        return "not a count for " + given.name + ": " + given.value;
    // A count that is too large is lowered, not refused: `-j 5000` stores 4096. The limit is
    // applied before the cast, so a value of 18 digits cannot overflow an int target.
    target = static_cast<Count>(count > most ? most : count);
    return no_error();
}

// Shared by -j and --cpus-per-task; both targets are int, so a higher limit must still fit one.
constexpr long long most_jobs = 4096;
constexpr long long no_most = 999999999999999999LL;  // parse_count takes 18 digits at most
constexpr long long most_threads = 1024;  // gridbin's --threads takes at most that

std::string set_geotiff_format(const Given& given)
{
    // As gridbin takes it: GTiff or COG, in any letter case.
    const std::string& v = given.value;
    if (!grid::same_letters(v, "GTiff") && !grid::same_letters(v, "COG"))
        return "unknown output format: " + v + " (-of GTiff, -of COG, or -f:t, -f:s, -f:d)";
    // Stored in one spelling, so `-of cog` is handed on as `COG` and later code can compare it
    // exactly.
    given.options.geotiff_format = grid::same_letters(v, "COG") ? "COG" : "GTiff";
    given.options.format = GridEncoding::gdal;
    given.options.format_given = true;
    return no_error();
}

std::string set_format(const Given& given, GridEncoding format)
{
    // The last format option wins. geotiff_format and geotiff_options stay as they were, and check
    // refuses the latter when the final format is not gdal.
    given.options.format = format;
    given.options.format_given = true;
    return no_error();
}

std::string add_geotiff_option(const Given& given)
{
    // Name and value go in as two neighbouring items, in the order given, so that format_arguments
    // can append the list as it stands.
    given.options.geotiff_options.insert(given.options.geotiff_options.end(), {given.name, given.value});
    return no_error();
}

// Every option of the command line, one row each: its name, whether it takes a value (as the
// next argument or after "="), and what it stores; an error text when the value is not one the
// option takes. An option without a value is only ever the whole argument.
struct BatchOption {
    const char* name;
    bool takes_value;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever they need
    // must come through Given.
    std::string (*set)(const Given& given);
};

// Most rows overwrite, so a repeated option keeps its last value, while --list, --sbatch, -ot and
// -co add up. Two spellings of one option, such as -l and --lower-limit, are separate rows and
// must be changed together.
const BatchOption batch_options[] = {
    {"-o", true, [](const Given& g) { g.options.output_folder = g.value; return no_error(); }},
    {"--output-folder", true, [](const Given& g) { g.options.output_folder = g.value; return no_error(); }},
    {"--lower-limit", true, [](const Given& g) { g.options.lower_limit = g.value; return no_error(); }},
    {"-l", true, [](const Given& g) { g.options.lower_limit = g.value; return no_error(); }},
    {"--class-width", true, [](const Given& g) { g.options.class_width = g.value; return no_error(); }},
    {"-w", true, [](const Given& g) { g.options.class_width = g.value; return no_error(); }},
    {"--nodata", true, [](const Given& g) { g.options.nodata = g.value; return no_error(); }},
    {"-a_nodata", true, [](const Given& g) { g.options.nodata = g.value; return no_error(); }},
    {"--array-job", true, [](const Given& g) { g.options.array_job = g.value; return no_error(); }},
    {"--list", true, [](const Given& g) { g.options.lists.push_back(g.value); return no_error(); }},
    {"--status", true, [](const Given& g) { g.options.status_folder = g.value; return no_error(); }},
    {"--gridbin", true, [](const Given& g) { g.options.gridbin = g.value; return no_error(); }},
    {"--report", true, [](const Given& g) { g.options.report = g.value; return no_error(); }},
    {"--failed", true, [](const Given& g) { g.options.failed = g.value; return no_error(); }},
    {"--mosaic", true, [](const Given& g) { g.options.mosaic = g.value; return no_error(); }},
    {"--time", true, [](const Given& g) { g.options.slurm.time = g.value; return no_error(); }},
    {"--mem", true, [](const Given& g) { g.options.slurm.mem = g.value; return no_error(); }},
    {"--partition", true, [](const Given& g) { g.options.slurm.partition = g.value; return no_error(); }},
    {"--account", true, [](const Given& g) { g.options.slurm.account = g.value; return no_error(); }},
    {"--sbatch", true, [](const Given& g) { g.options.slurm.sbatch.push_back(g.value); return no_error(); }},
    {"-of", true, set_geotiff_format},
    {"-ot", true, add_geotiff_option},
    {"-co", true, add_geotiff_option},
    {"-j", true, [](const Given& g) { return set_count(g, g.options.jobs, most_jobs); }},
    {"--tasks", true, [](const Given& g) { return set_count(g, g.options.slurm.tasks, no_most); }},
    {"--cpus-per-task", true, [](const Given& g) { return set_count(g, g.options.slurm.cpus_per_task, most_jobs); }},
    {"--threads-per-grid", true, [](const Given& g) { return set_count(g, g.options.threads_per_grid, most_threads); }},
    {"--task-id", true, [](const Given& g) { return set_count(g, g.options.task_id, no_most); }},
    {"--wait", false, [](const Given& g) { g.options.slurm.wait = true; return no_error(); }},
    {"-q", false, [](const Given& g) { g.options.quiet = true; return no_error(); }},
    {"-f:t", false, [](const Given& g) { return set_format(g, GridEncoding::text); }},
    {"-f:s", false, [](const Given& g) { return set_format(g, GridEncoding::single); }},
    {"-f:d", false, [](const Given& g) { return set_format(g, GridEncoding::double_); }},
};

// The row of `name`: a value option by its name, one without a value only by the whole argument.
const BatchOption* option_named(const std::string& name, bool whole_argument)
{
    for (const BatchOption& option : batch_options) {
        // For `--wait=1` the caller asks for `--wait` with whole_argument false. No row fits, and
        // the argument is reported as unknown instead of its value being silently dropped.
        if (name == option.name && (option.takes_value || whole_argument))
            return &option;
    }
    return nullptr;
}

// What is missing or wrong once every argument is read; empty when nothing.
std::string check(const BatchOptions& options)
{
    if (options.output_folder.empty())
        return "no output folder (-o FOLDER)";
    // Judged only after the last argument, so -co may stand before -of. With `-of COG -co A=B
    // -f:t` the final format is text, and this refuses it.
    if (!options.geotiff_options.empty() && options.format != GridEncoding::gdal)
        return "-ot and -co are for GeoTIFF outputs (-of GTiff)";
    if (!options.nodata.empty() && !is_number(options.nodata))
        return "not a number for the nodata value: " + options.nodata;
    if (is_virtual(options.output_folder) && options.status_folder.empty())
        return "an output folder on a virtual file system (" + options.output_folder +
               ") needs a local status folder: --status FOLDER";
    // Only paths that were given are judged here. The defaults need no such test: they lie under
    // the status folder, or under the output folder when that is not virtual.
    for (const std::string* local : {&options.status_folder, &options.report, &options.failed, &options.mosaic})
        if (is_virtual(*local))
            return "the status folder, report, failed list and mosaic are local files: " + *local;
    // collect runs nothing; rerun takes what is not given from the status folder.
    if (options.mode == BatchMode::collect)
        return std::string();
    // With just one of the two answers, rerun falls through to the next test and fails: it takes
    // both from the command line or neither.
    if (options.mode == BatchMode::rerun && options.lower_limit.empty() && options.class_width.empty())
        return std::string();
    if (options.lower_limit.empty() || options.class_width.empty())
        return "both answers are needed: --lower-limit X --class-width Y";
    if (!is_number(options.lower_limit))
        return "not a number for the lower limit: " + options.lower_limit;
    if (!is_number(options.class_width))
        return "not a number for the class width: " + options.class_width;
    // parse_count lets 0 through because -j, --tasks and --threads-per-grid give it a meaning;
    // here it has none.
    if (options.slurm.cpus_per_task < 1)
        return "--cpus-per-task must be 1 or more";
    return std::string();
}

}  // namespace

ParsedBatchOptions parse_batch_options(int argc, const char* const* argv)
{
    ParsedBatchOptions parsed;
    BatchOptions& options = parsed.options;
    // The mode must come first: an option in its place is reported as an unknown mode.
    const std::optional<BatchMode> mode = argc > 1 ? mode_named(argv[1]) : std::nullopt;
    if (!mode) {
        parsed.error = argc > 1 ? "unknown mode: " + std::string(argv[1]) : "no mode given";
        return parsed;
    }
    options.mode = *mode;
    bool names_only = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone `-` and an empty argument count as grid names, as does everything after `--`,
        // which lets a name begin with a dash.
        if (names_only || argument.empty() || argument[0] != '-' || argument == "-") {
            options.grids.push_back(argument);
            continue;
        }
        if (argument == "--") {
            names_only = true;
            continue;
        }
        // GDAL's own spelling: two values.
        if (argument == "--config") {
            // Both the key and the value must still follow: with argc 5 and --config at 3, only
            // the key is there.
            if (i + 2 >= argc) {
                parsed.error = "no value for --config (--config KEY VALUE)";
                return parsed;
            }
            const std::string key = argv[i + 1];
            // The key becomes the name of an environment variable, which cannot hold `=`. This
            // also catches `--config KEY=VALUE`, which would otherwise swallow the next argument
            // as its value.
            if (key.empty() || key.find('=') != std::string::npos) {
                parsed.error = "not a GDAL configuration option for --config: " + key;
                return parsed;
            }
            options.config.emplace_back(key, argv[i + 2]);
            i += 2;
            continue;
        }
        // Options without a value are tried on the uncut argument first; those with a value are
        // left to the split that follows.
        if (const BatchOption* flag = option_named(argument, true); flag && !flag->takes_value) {
            flag->set({options, argument, std::string()});
            continue;
        }
        // Only the first `=` splits: `-co=COMPRESS=LZW` gives the name `-co` and the value
        // `COMPRESS=LZW`. Without one, substr returns the whole argument.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const BatchOption* const option = option_named(name, false);
        if (!option) {
            parsed.error = "unknown option: " + argument;
            return parsed;
        }
        if (equals == std::string::npos && i + 1 >= argc) {
            parsed.error = "no value for " + name;
            return parsed;
        }
        // The next argument is taken even when it begins with a dash, so `-l -5` works. An empty
        // value, as in `--nodata=`, ends up the same as the option not being given.
        const std::string value = equals == std::string::npos ? argv[++i] : argument.substr(equals + 1);
        parsed.error = option->set({options, name, value});
        if (!parsed.error.empty())
            return parsed;
    }
    // Must run before the defaults are filled in: afterwards a missing status folder for a virtual
    // output could no longer be told from a given one.
    parsed.error = check(options);
    if (!parsed.error.empty())
        return parsed;
    const fs::path output = options.output_folder;
    // Set before the report and failed list, which are placed in it. With `-o out` alone the paths
    // become out/status, out/status/report.csv, out/status/failed.list and out/mosaic.vrt.
    if (options.status_folder.empty())
        options.status_folder = (output / "status").string();
    const fs::path status = options.status_folder;
    if (options.report.empty())
        options.report = (status / "report.csv").string();
    if (options.failed.empty())
        options.failed = (status / "failed.list").string();
    // The mosaic of outputs in object storage stays with the status folder: a local VRT whose
    // sources are the objects.
    if (options.mosaic.empty())
        options.mosaic = ((is_virtual(options.output_folder) ? status : output) / "mosaic.vrt").string();
    if (options.gridbin.empty())
        options.gridbin = default_gridbin();
    // Reached only when nothing failed; after an error the options are half filled and only the
    // message is of use.
    parsed.ok = true;
    return parsed;
}

std::string format_option(grid::GridEncoding format)
{
    // Without a default case, compilers can warn here when GridEncoding gains a value.
    switch (format) {
    case GridEncoding::text: return "-f:t";
    case GridEncoding::single: return "-f:s";
    case GridEncoding::double_: return "-f:d";
    case GridEncoding::gdal: break;
    }
    return std::string();
}

std::string output_name(const BatchOptions& options, const std::string& input)
{
    const char* extension = ".asc";
    switch (options.format) {
    case GridEncoding::text: break;
    case GridEncoding::single: extension = ".flt"; break;
    case GridEncoding::double_: extension = ".dbl"; break;
    case GridEncoding::gdal: extension = ".tif"; break;
    }
    // The input's folder is dropped, so inputs with the same file name share one output path. Only
    // the last extension is replaced: with -f:s, `tiles/n10.v2.asc` becomes `n10.v2.flt`.
    fs::path name = fs::path(input).filename();
    name.replace_extension(extension);
    return (fs::path(options.output_folder) / name).string();
}

std::vector<std::string> format_arguments(const BatchOptions& options)
{
    // Nothing is lost by leaving out geotiff_options here, since check allows them only with the
    // gdal format.
    if (options.format != GridEncoding::gdal)
        return {format_option(options.format)};
    std::vector<std::string> arguments = {"-of", options.geotiff_format};
    arguments.insert(arguments.end(), options.geotiff_options.begin(), options.geotiff_options.end());
    return arguments;
}

std::vector<std::string> gridbin_arguments(const BatchOptions& options)
{
    // The `=` form keeps a negative answer attached to its option, as in `--lower-limit=-5`.
    std::vector<std::string> arguments = {"--lower-limit=" + options.lower_limit,
                                          "--class-width=" + options.class_width};
    if (!options.nodata.empty())
        arguments.push_back("--nodata=" + options.nodata);
    return arguments;
}

std::vector<std::string> shared_arguments(const BatchOptions& options)
{
    // Expects options whose defaults are filled in, so the started process gets the paths
    // themselves and does not work out its own. Mode, grids, lists and -j are not included;
    // callers add what they need. A new option that changes what a started process does for a grid
    // must be added here too.
    std::vector<std::string> arguments = {"-o", options.output_folder};
    for (const std::string& argument : format_arguments(options))
        arguments.push_back(argument);
    for (const std::string& argument : gridbin_arguments(options))
        arguments.push_back(argument);
    arguments.push_back("--threads-per-grid=" + std::to_string(options.threads_per_grid));
    // Each name is followed by its value as a separate argument, so paths with spaces or `=` pass
    // through the parser unchanged.
    for (const std::string& argument :
         {std::string("--status"),
          options.status_folder, std::string("--gridbin"), options.gridbin, std::string("--report"), options.report,
          std::string("--failed"), options.failed, std::string("--mosaic"), options.mosaic})
        arguments.push_back(argument);
    return arguments;
}

}  // namespace app
