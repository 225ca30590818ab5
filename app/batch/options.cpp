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

const char* const value_options[] = {
    "-o", "--output-folder", "--lower-limit", "--class-width", "-j", "--list", "--status",
    "--gridbin", "--report", "--failed", "--mosaic", "--tasks", "--time", "--mem", "--partition",
    "--account", "--cpus-per-task", "--sbatch", "--task-id", "-of", "-ot", "-co", "--nodata", "-a_nodata",
    "--array-job"};

bool takes_value(const std::string& name)
{
    for (const char* option : value_options)
        if (name == option)
            return true;
    return false;
}

// Stores one option's value; an error text when it is not one that option takes.
std::string set_option(BatchOptions& options, const std::string& name, const std::string& value)
{
    long long count = 0;
    if (name == "-o" || name == "--output-folder")
        options.output_folder = value;
    else if (name == "--lower-limit")
        options.lower_limit = value;
    else if (name == "--class-width")
        options.class_width = value;
    else if (name == "--nodata" || name == "-a_nodata")
        options.nodata = value;
    else if (name == "--array-job")
        options.array_job = value;
    else if (name == "--list")
        options.lists.push_back(value);
    else if (name == "--status")
        options.status_folder = value;
    else if (name == "--gridbin")
        options.gridbin = value;
    else if (name == "--report")
        options.report = value;
    else if (name == "--failed")
        options.failed = value;
    else if (name == "--mosaic")
        options.mosaic = value;
    else if (name == "--time")
        options.slurm.time = value;
    else if (name == "--mem")
        options.slurm.mem = value;
    else if (name == "--partition")
        options.slurm.partition = value;
    else if (name == "--account")
        options.slurm.account = value;
    else if (name == "--sbatch")
        options.slurm.sbatch.push_back(value);
    else if (name == "-of" && (value == "GTiff" || value == "gtiff" || value == "GTIFF"))
        options.format = 'g';
    else if (name == "-of")
        return "unknown output format: " + value + " (-of GTiff, or -f:t, -f:s, -f:d)";
    else if (name == "-ot" || name == "-co")
        options.geotiff_options.insert(options.geotiff_options.end(), {name, value});
    else if (!parse_count(value, count))
        return "not a count for " + name + ": " + value;
    else if (name == "-j")
        options.jobs = static_cast<int>(count > 4096 ? 4096 : count);
    else if (name == "--tasks")
        options.slurm.tasks = count;
    else if (name == "--cpus-per-task")
        options.slurm.cpus_per_task = static_cast<int>(count > 4096 ? 4096 : count);
    else if (name == "--task-id")
        options.task_id = count;
    return std::string();
}

// What is missing or wrong once every argument is read; empty when nothing.
std::string check(const BatchOptions& options)
{
    if (options.output_folder.empty())
        return "no output folder (-o FOLDER)";
    if (!options.geotiff_options.empty() && options.format != 'g')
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
        } else if (argument == "--wait") {
            options.slurm.wait = true;
        } else if (argument.size() == 4 && argument.compare(0, 3, "-f:") == 0 &&
                   (argument[3] == 't' || argument[3] == 's' || argument[3] == 'd')) {
            options.format = argument[3];
        } else {
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            if (!takes_value(name)) {
                parsed.error = "unknown option: " + argument;
                return parsed;
            }
            if (equals == std::string::npos && i + 1 >= argc) {
                parsed.error = "no value for " + name;
                return parsed;
            }
            const std::string value = equals == std::string::npos ? argv[++i] : argument.substr(equals + 1);
            parsed.error = set_option(options, name, value);
            if (!parsed.error.empty())
                return parsed;
        }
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

std::string output_name(const BatchOptions& options, const std::string& input)
{
    const char* extension = options.format == 's'   ? ".flt"
                            : options.format == 'd' ? ".dbl"
                            : options.format == 'g' ? ".tif"
                                                    : ".asc";
    fs::path name = fs::path(input).filename();
    name.replace_extension(extension);
    return (fs::path(options.output_folder) / name).string();
}

std::vector<std::string> format_arguments(const BatchOptions& options)
{
    if (options.format != 'g')
        return {std::string("-f:") + options.format};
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
