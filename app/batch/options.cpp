#include "app/batch/options.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "grid/text/number_text.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::optional<BatchMode> mode_named(const std::string& name)
{
    if (name == "run")
        return BatchMode::run;
    if (name == "submit")
        return BatchMode::submit;
    if (name == "collect")
        return BatchMode::collect;
    if (name == "task")
        return BatchMode::task;
    if (name == "grids")
        return BatchMode::grids;
    return std::nullopt;
}

bool is_number(const std::string& text)
{
    double value = 0;
    return grid::parse_number_word(text.data(), text.data() + text.size(), value);
}

bool parse_count(const std::string& text, long long& value)
{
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

// Stores a count option's value in `target`, at most `most`; an error text when it is no count.
template <typename Count>
std::string set_count(const std::string& name, const std::string& value, Count& target, long long most)
{
    long long count = 0;
    if (!parse_count(value, count))
        return "not a count for " + name + ": " + value;
    target = static_cast<Count>(count > most ? most : count);
    return no_error();
}

constexpr long long most_jobs = 4096;
constexpr long long no_most = 999999999999999999LL;  // parse_count takes 18 digits at most

// Every option of the command line, one row each: its name, whether it takes a value (as the
// next argument or after "="), and what it stores. An option without a value is only ever the
// whole argument. Returns an error text when the value is not one the option takes.
struct BatchOption {
    const char* name;
    bool takes_value;
    std::string (*set)(BatchOptions& options, const std::string& name, const std::string& value);
};

using grid::GridEncoding;

const BatchOption batch_options[] = {
    {"-o", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.output_folder = v; return no_error(); }},
    {"--output-folder", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.output_folder = v; return no_error(); }},
    {"--lower-limit", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.lower_limit = v; return no_error(); }},
    {"--class-width", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.class_width = v; return no_error(); }},
    {"--nodata", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.nodata = v; return no_error(); }},
    {"-a_nodata", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.nodata = v; return no_error(); }},
    {"--array-job", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.array_job = v; return no_error(); }},
    {"--list", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.lists.push_back(v); return no_error(); }},
    {"--status", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.status_folder = v; return no_error(); }},
    {"--gridbin", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.gridbin = v; return no_error(); }},
    {"--report", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.report = v; return no_error(); }},
    {"--failed", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.failed = v; return no_error(); }},
    {"--mosaic", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.mosaic = v; return no_error(); }},
    {"--time", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.slurm.time = v; return no_error(); }},
    {"--mem", true, [](BatchOptions& o, const std::string&, const std::string& v) { o.slurm.mem = v; return no_error(); }},
    {"--partition", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.slurm.partition = v; return no_error(); }},
    {"--account", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.slurm.account = v; return no_error(); }},
    {"--sbatch", true,
     [](BatchOptions& o, const std::string&, const std::string& v) { o.slurm.sbatch.push_back(v); return no_error(); }},
    {"-of", true,
     [](BatchOptions& o, const std::string&, const std::string& v) {
         if (v != "GTiff" && v != "gtiff" && v != "GTIFF")
             return "unknown output format: " + v + " (-of GTiff, or -f:t, -f:s, -f:d)";
         o.format = GridEncoding::gdal;
         return no_error();
     }},
    {"-ot", true,
     [](BatchOptions& o, const std::string& n, const std::string& v) {
         o.geotiff_options.insert(o.geotiff_options.end(), {n, v});
         return no_error();
     }},
    {"-co", true,
     [](BatchOptions& o, const std::string& n, const std::string& v) {
         o.geotiff_options.insert(o.geotiff_options.end(), {n, v});
         return no_error();
     }},
    {"-j", true, [](BatchOptions& o, const std::string& n, const std::string& v) { return set_count(n, v, o.jobs, most_jobs); }},
    {"--tasks", true,
     [](BatchOptions& o, const std::string& n, const std::string& v) { return set_count(n, v, o.slurm.tasks, no_most); }},
    {"--cpus-per-task", true,
     [](BatchOptions& o, const std::string& n, const std::string& v) {
         return set_count(n, v, o.slurm.cpus_per_task, most_jobs);
     }},
    {"--task-id", true,
     [](BatchOptions& o, const std::string& n, const std::string& v) { return set_count(n, v, o.task_id, no_most); }},
    {"--wait", false, [](BatchOptions& o, const std::string&, const std::string&) { o.slurm.wait = true; return no_error(); }},
    {"-f:t", false,
     [](BatchOptions& o, const std::string&, const std::string&) { o.format = GridEncoding::text; return no_error(); }},
    {"-f:s", false,
     [](BatchOptions& o, const std::string&, const std::string&) { o.format = GridEncoding::single; return no_error(); }},
    {"-f:d", false,
     [](BatchOptions& o, const std::string&, const std::string&) { o.format = GridEncoding::double_; return no_error(); }},
};

// The row of `name`: a value option by its name, one without a value only by the whole argument.
const BatchOption* option_named(const std::string& name, bool whole_argument)
{
    for (const BatchOption& option : batch_options) {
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
    if (!options.geotiff_options.empty() && options.format != GridEncoding::gdal)
        return "-ot and -co are for GeoTIFF outputs (-of GTiff)";
    if (!options.nodata.empty() && !is_number(options.nodata))
        return "not a number for the nodata value: " + options.nodata;
    if (options.mode == BatchMode::collect)
        return std::string();
    if (options.lower_limit.empty() || options.class_width.empty())
        return "both answers are needed: --lower-limit X --class-width Y";
    if (!is_number(options.lower_limit))
        return "not a number for the lower limit: " + options.lower_limit;
    if (!is_number(options.class_width))
        return "not a number for the class width: " + options.class_width;
    if (options.slurm.cpus_per_task < 1)
        return "--cpus-per-task must be 1 or more";
    return std::string();
}

}  // namespace

ParsedBatchOptions parse_batch_options(int argc, const char* const* argv)
{
    ParsedBatchOptions parsed;
    BatchOptions& options = parsed.options;
    const std::optional<BatchMode> mode = argc > 1 ? mode_named(argv[1]) : std::nullopt;
    if (!mode) {
        parsed.error = argc > 1 ? "unknown mode: " + std::string(argv[1]) : "no mode given";
        return parsed;
    }
    options.mode = *mode;
    bool names_only = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (names_only || argument.empty() || argument[0] != '-' || argument == "-") {
            options.grids.push_back(argument);
            continue;
        }
        if (argument == "--") {
            names_only = true;
            continue;
        }
        if (const BatchOption* flag = option_named(argument, true); flag && !flag->takes_value) {
            flag->set(options, argument, std::string());
            continue;
        }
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
        const std::string value = equals == std::string::npos ? argv[++i] : argument.substr(equals + 1);
        parsed.error = option->set(options, name, value);
        if (!parsed.error.empty())
            return parsed;
    }
    parsed.error = check(options);
    if (!parsed.error.empty())
        return parsed;
    const fs::path output = options.output_folder;
    if (options.status_folder.empty())
        options.status_folder = (output / "status").string();
    const fs::path status = options.status_folder;
    if (options.report.empty())
        options.report = (status / "report.csv").string();
    if (options.failed.empty())
        options.failed = (status / "failed.list").string();
    if (options.mosaic.empty())
        options.mosaic = (output / "mosaic.vrt").string();
    if (options.gridbin.empty())
        options.gridbin = default_gridbin();
    parsed.ok = true;
    return parsed;
}

std::string format_option(grid::GridEncoding format)
{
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
    fs::path name = fs::path(input).filename();
    name.replace_extension(extension);
    return (fs::path(options.output_folder) / name).string();
}

std::vector<std::string> format_arguments(const BatchOptions& options)
{
    if (options.format != GridEncoding::gdal)
        return {format_option(options.format)};
    std::vector<std::string> arguments = {"-of", "GTiff"};
    arguments.insert(arguments.end(), options.geotiff_options.begin(), options.geotiff_options.end());
    return arguments;
}

std::vector<std::string> gridbin_arguments(const BatchOptions& options)
{
    std::vector<std::string> arguments = {"--lower-limit=" + options.lower_limit,
                                          "--class-width=" + options.class_width};
    if (!options.nodata.empty())
        arguments.push_back("--nodata=" + options.nodata);
    return arguments;
}

std::vector<std::string> shared_arguments(const BatchOptions& options)
{
    std::vector<std::string> arguments = {"-o", options.output_folder};
    for (const std::string& argument : format_arguments(options))
        arguments.push_back(argument);
    for (const std::string& argument : gridbin_arguments(options))
        arguments.push_back(argument);
    for (const std::string& argument :
         {std::string("--status"),
          options.status_folder, std::string("--gridbin"), options.gridbin, std::string("--report"), options.report,
          std::string("--failed"), options.failed, std::string("--mosaic"), options.mosaic})
        arguments.push_back(argument);
    return arguments;
}

}  // namespace app
