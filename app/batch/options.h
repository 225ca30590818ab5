#pragma once
// The command line of gridbin-batch, parsed and checked before any file is touched.
//
//   gridbin-batch run     -o FOLDER --lower-limit X --class-width Y [FORMAT] [-j N] [OPTION...] [GRID...]
//   gridbin-batch submit  -o FOLDER --lower-limit X --class-width Y [FORMAT] [SLURM...] [OPTION...] [GRID...]
//   gridbin-batch collect -o FOLDER [FORMAT] [OPTION...] [GRID...]
//   gridbin-batch rerun   -o FOLDER [-j N] [OPTION...]   (what is failed or missing; the answers and
//                         format those the status folder keeps unless given)
//   gridbin-batch task    (one Slurm array task: what submit has each task run)
//   gridbin-batch grids   (the grids one xargs job runs: what run and task hand to xargs)
//
// FORMAT: -f:t|s|d, or -of GTiff|COG [-ot TYPE] [-co NAME=VALUE]... (a gridbin built with GDAL)
// OPTION: --list FILE (repeatable), --status FOLDER, --gridbin PROGRAM, --report FILE,
//         --failed FILE, --mosaic FILE, --nodata X (or -a_nodata X), -q,
//         --config KEY VALUE (repeatable: GDAL's settings), --threads-per-grid N
// The answers: --lower-limit X (-l X), --class-width Y (-w Y), as gridbin takes them.
// SLURM:  --tasks K, --time T, --mem M, --partition P, --account A, --cpus-per-task C,
//         --sbatch ARGUMENT (repeatable), --wait
// Every option with a value takes it as the next argument or after "=".

#include <string>
#include <utility>
#include <vector>

#include "grid/base/grid_header.h"

namespace app {

enum class BatchMode { run, rerun, submit, collect, task, grids };

// What sbatch is given; empty strings are left out.
struct SlurmRequest {
    long long tasks = 0;  // array tasks; 0: one per 100 grids, at most 1000
    int cpus_per_task = 1;
    std::string time;
    std::string mem;
    std::string partition;
    std::string account;
    std::vector<std::string> sbatch;  // further sbatch arguments, as given
    bool wait = false;                // wait for the collect job and print what it printed
};

struct BatchOptions {
    BatchMode mode = BatchMode::run;
    std::vector<std::string> grids;  // named on the command line
    std::vector<std::string> lists;  // files of names: one a line, or NUL-separated
    std::string output_folder;
    std::string status_folder;       // default OUTPUT/status
    grid::GridEncoding format = grid::GridEncoding::text;  // -f:t, -f:s, -f:d; gdal: -of GTiff
    bool format_given = false;       // a format option was given (rerun: else the status folder's)
    std::string geotiff_format = "GTiff";  // -of: GTiff or COG, for a gdal format
    std::vector<std::string> geotiff_options;  // -ot TYPE and -co NAME=VALUE, for gridbin
    std::string lower_limit;         // as given, handed on to gridbin unchanged
    std::string class_width;
    std::string nodata;              // the outputs' nodata value, for gridbin's --nodata; empty: none given
    int jobs = 0;                    // 0: every processor this process may use
    bool quiet = false;              // -q: no progress line
    int threads_per_grid = 1;        // gridbin's --threads; 0: gridbin's default (every CPU)
    std::string gridbin;             // default: the gridbin beside this program
    std::string report;              // default STATUS/report.csv
    std::string failed;              // default STATUS/failed.list
    std::string mosaic;              // default OUTPUT/mosaic.vrt (STATUS/mosaic.vrt for a virtual OUTPUT)
    // --config KEY VALUE: GDAL's settings, set in the environment of this process and so of
    // every program it starts (gridbin, gdalbuildvrt, xargs jobs, sbatch and its jobs).
    std::vector<std::pair<std::string, std::string>> config;
    SlurmRequest slurm;
    long long task_id = -1;          // task: the array index; -1: SLURM_ARRAY_TASK_ID
    std::string array_job;           // collect: the job array of the submit whose collect job this is
};

struct ParsedBatchOptions {
    bool ok = false;
    std::string error;  // what is wrong, for the message
    BatchOptions options;
};

// Parses argv (argv[0] the program name, argv[1] the mode) and fills in the defaults.
ParsedBatchOptions parse_batch_options(int argc, const char* const* argv);

// gridbin's option for a text or binary `format` ("-f:t", "-f:s", "-f:d"); empty for gdal, which
// the output's .tif name tells.
std::string format_option(grid::GridEncoding format);

// The output of `input`: its file name, extension replaced by that of the format (.asc, .flt,
// .dbl, .tif), in the output folder.
std::string output_name(const BatchOptions& options, const std::string& input);

// The output format as the batch's own command line gives it: -f:X, or -of GTiff and the
// -ot and -co options.
std::vector<std::string> format_arguments(const BatchOptions& options);

// What gridbin is given for each grid besides its input, output and format: the answers, and
// the nodata value when one was given.
std::vector<std::string> gridbin_arguments(const BatchOptions& options);

// The options that every gridbin-batch this one starts (xargs jobs, array tasks, the collect
// job) needs to see the same batch: output folder, format, answers, nodata, status folder,
// gridbin, and the report, failed list and mosaic.
std::vector<std::string> shared_arguments(const BatchOptions& options);

}  // namespace app
