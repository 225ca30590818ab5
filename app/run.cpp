#include "app/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/row_pipeline.h"
#include "grid/binary_grid.h"
#include "grid/detect.h"
#include "grid/number_text.h"
#include "grid/platform.h"
#include "grid/text_grid.h"
#include "stats/running_stats.h"

namespace app {
namespace {

using grid::GridEncoding;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename Value>
using Cells = std::unique_ptr<Value[], FreeDeleter>;

// Zero-filled, and without touching the pages until they are used.
template <typename Value>
Cells<Value> allocate_cells(std::int32_t count)
{
    const auto size = static_cast<std::size_t>(count > 0 ? count : 1);
    return Cells<Value>(static_cast<Value*>(std::calloc(size, sizeof(Value))));
}

struct Run {
    std::FILE* out = nullptr;
    ConsoleInput console;
    std::string input_name;
    std::string output_name;
    GridEncoding input_encoding = GridEncoding::text;
    GridEncoding output_encoding = GridEncoding::text;
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    grid::TextInput text_input;
    grid::TextOutput text_output;
    grid::GridHeader header;
    std::int32_t columns = 0;
    std::int32_t row_capacity = 0;
    // One slot per row in flight (see row_pipeline.h): the values read and their classes.
    std::vector<Cells<double>> input_rows;
    std::vector<Cells<double>> output_rows;
    Cells<float> read_narrow_row;   // a single input's row before widening
    Cells<float> write_narrow_row;  // a single output's row after narrowing
    bool threaded = false;
    std::int64_t short_row = 0;        // the row that could not be read in full (from 1)
    std::int32_t short_row_values = 0; // how many of its values were read
    std::chrono::steady_clock::time_point last_flush;
    double lower_limit = 0;
    double class_width = 0;
    stats::RunningStats stats;

    ~Run()
    {
        if (input)
            std::fclose(input);
        if (output)
            std::fclose(output);
    }
};

// One line: a number as text output writes it, for messages about header values.
std::string number_text(double value)
{
    char text[grid::max_number_chars];
    return std::string(text, grid::format_number(text, value));
}

int print_usage(std::FILE* out)
{
    std::fputs("gridbin: re-classifies all values for a given class width\n"
               "usage : gridbin <ingrid> <outgrid> [-f:t|s|d]\n"
               "-f:t|d|s output format. t=text (with double precision, this is default), "
               "d=double precision, s=single precision\n",
               out);
    return status_failed;
}

int open_input(Run& run)
{
    run.input = grid::open_file(run.input_name, "rb");
    if (!run.input) {
        std::fprintf(run.out, "could not open input file %s\n", run.input_name.c_str());
        return status_bad_input;
    }
    switch (grid::detect_input_encoding(run.input, run.input_name, run.input_encoding)) {
    case grid::ProbeResult::recognised: break;
    case grid::ProbeResult::unrecognised:
        std::fprintf(run.out, "could not recognise file format (ascii, single or double) for %s\n",
                     run.input_name.c_str());
        return status_bad_input;
    case grid::ProbeResult::reopen_failed:
        std::fprintf(run.out, "could not open input file %s\n", run.input_name.c_str());
        return status_bad_input;
    }
    if (run.input_encoding == GridEncoding::text) {
        // The text reader does its own large block reads.
        std::setvbuf(run.input, nullptr, _IONBF, 0);
        run.text_input = grid::text_input_open(run.input);
    }
    return status_ok;
}

// Opens the output, asking for another name while that fails. An output that is the input
// file under another name counts as failing: opening it for writing would truncate the input.
int open_output(Run& run)
{
    const char* mode = run.output_encoding == GridEncoding::text ? "wt" : "wb";
    for (;;) {
        if (!grid::same_file(run.input, run.output_name))
            run.output = grid::open_file(run.output_name, mode);
        if (run.output)
            break;
        std::fprintf(run.out, "error opening output grid %s \r\n", run.output_name.c_str());
        std::fputs("please enter new output file name: ", run.out);
        std::fflush(run.out);
        if (!read_console_line(run.console, run.output_name) || run.output_name.empty())
            return status_failed;
        std::fputs("\r\n", run.out);
    }
    // Every row goes to the system in one write, so a failure is seen at the row it hits.
    std::setvbuf(run.output, nullptr, _IONBF, 0);
    if (run.output_encoding == GridEncoding::text)
        run.text_output = grid::text_output_open(run.output);
    return status_ok;
}

int read_header(Run& run)
{
    const bool ok = run.input_encoding == GridEncoding::text
                        ? grid::read_text_header(run.text_input, run.header)
                        : grid::read_binary_header(run.input, run.input_encoding, run.header);
    if (!ok) {
        std::fprintf(run.out, "error reading fiel header from %s\n", run.input_name.c_str());
        return status_failed;
    }
    if (!grid::header_size_supported(run.header)) {
        std::fprintf(run.out, "unsupported grid size in %s: ncols %s, nrows %s\n",
                     run.input_name.c_str(), number_text(run.header.ncols).c_str(),
                     number_text(run.header.nrows).c_str());
        return status_unsupported_size;
    }
    run.columns = grid::walk_count(run.header.ncols);
    return status_ok;
}

int write_header(Run& run)
{
    switch (run.output_encoding) {
    case GridEncoding::text:
        if (!grid::write_text_header(run.text_output, run.header)) {
            std::fprintf(run.out, "error writing into %s \n", run.output_name.c_str());
            return status_write_failed;
        }
        break;
    case GridEncoding::double_:
        // Reported only: the run goes on, and a later write or the close tells the outcome.
        if (!grid::write_binary_header(run.output, GridEncoding::double_, run.header))
            std::fprintf(run.out, "error writing into %s \n", run.output_name.c_str());
        break;
    case GridEncoding::single:
        grid::write_binary_header(run.output, GridEncoding::single, run.header);
        break;
    }
    return status_ok;
}

// The most values a row buffer needs. A grid without rows reads none; and when the input is
// a regular file, a row longer than the whole file could hold cannot be read in full, so the
// buffer only needs to be one value longer than that for the first row to come out short,
// exactly as it would with a full-length buffer.
std::int32_t row_capacity(const Run& run)
{
    if (!(run.header.nrows >= 1))
        return 0;
    const long long size = grid::file_size(run.input);
    if (size < 0)
        return run.columns;
    // A text cell takes at least one character and one blank.
    const long long most_values =
        run.input_encoding == GridEncoding::text ? size / 2 + 1 : size / grid::value_width(run.input_encoding);
    return most_values + 1 < run.columns ? static_cast<std::int32_t>(most_values + 1) : run.columns;
}

// Rows in flight when reading and writing run on threads of their own: enough to even out
// the stages, and no more than 16 MiB of them, so long rows get fewer (at least one).
constexpr int most_pipeline_slots = 32;
constexpr std::int64_t most_pipeline_bytes = std::int64_t{16} << 20;

// The threads pay off, and cannot hold up the end of a run, for rows of a regular file.
bool use_threads(const Run& run)
{
    return run.columns > 0 && grid::file_size(run.input) >= 0;
}

int allocate_rows(Run& run)
{
    run.row_capacity = row_capacity(run);
    run.input_rows.push_back(allocate_cells<double>(run.row_capacity));
    run.output_rows.push_back(allocate_cells<double>(run.row_capacity));
    run.read_narrow_row =
        allocate_cells<float>(run.input_encoding == GridEncoding::single ? run.row_capacity : 0);
    run.write_narrow_row =
        allocate_cells<float>(run.output_encoding == GridEncoding::single ? run.row_capacity : 0);
    if (!run.input_rows[0] || !run.output_rows[0] || !run.read_narrow_row || !run.write_narrow_row) {
        std::fprintf(run.out, "not enough memory for rows of %" PRId32 " values\n", run.columns);
        return status_no_memory;
    }
    run.threaded = use_threads(run);
    // More slots only help; without the memory for them the rows go through one slot.
    if (run.threaded) {
        const std::int64_t slot_bytes =
            2 * static_cast<std::int64_t>(sizeof(double)) * std::max(run.row_capacity, std::int32_t{1});
        const std::int64_t slots = std::min<std::int64_t>(most_pipeline_slots, most_pipeline_bytes / slot_bytes);
        for (std::int64_t slot = 1; slot < slots; ++slot) {
            Cells<double> input_row = allocate_cells<double>(run.row_capacity);
            Cells<double> output_row = allocate_cells<double>(run.row_capacity);
            if (!input_row || !output_row)
                break;
            run.input_rows.push_back(std::move(input_row));
            run.output_rows.push_back(std::move(output_row));
        }
    }
    return status_ok;
}

int ask_limits(Run& run)
{
    std::fputs("lower limit   : ", run.out);
    std::fflush(run.out);
    if (!read_console_number(run.console, run.lower_limit)) {
        std::fputs("\nno number read for the lower limit\n", run.out);
        return status_failed;
    }
    std::fputs("\nclass width : ", run.out);
    std::fflush(run.out);
    if (!read_console_number(run.console, run.class_width)) {
        std::fputs("\nno number read for the class width\n", run.out);
        return status_failed;
    }
    std::fputs("\n", run.out);
    return status_ok;
}

std::int32_t read_row(Run& run, double* row)
{
    const std::int32_t count = run.row_capacity;
    if (run.input_encoding == GridEncoding::text)
        return grid::read_text_row(run.text_input, row, count);
    return grid::read_binary_row(run.input, run.input_encoding, row, run.read_narrow_row.get(),
                                 count);
}

void classify_row(Run& run, const double* in, double* out)
{
    const double nodata = run.header.nodata_value;
    const double lower_limit = run.lower_limit;
    const double class_width = run.class_width;
    // A local copy the compiler can keep in registers: the row stores cannot alias it.
    stats::RunningStats stats = run.stats;
    for (std::int32_t i = 0; i < run.columns; ++i) {
        const double value = in[i];
        const double class_value = classify_cell(value, nodata, lower_limit, class_width);
        out[i] = class_value;
        if (value != nodata)
            stats::stats_add(stats, class_value);
    }
    run.stats = stats;
}

int write_row(Run& run, double* row, std::int32_t row_number)
{
    const char* name = run.output_name.c_str();
    if (run.output_encoding == GridEncoding::text) {
        const bool end_line = static_cast<double>(run.columns) >= run.header.ncols;
        if (!grid::write_text_row(run.text_output, row, run.columns, end_line)) {
            std::fprintf(run.out, "error writing row %" PRId32 " in %s\n", row_number, name);
            return status_row_write;
        }
        return status_ok;
    }
    const std::int32_t written = grid::write_binary_row(run.output, run.output_encoding, row,
                                                        run.write_narrow_row.get(), run.columns);
    if (written >= run.columns)
        return status_ok;
    if (run.output_encoding == GridEncoding::double_)
        std::fprintf(run.out, "error writing row %" PRId32 " in %s\n", row_number, name);
    else
        std::fprintf(run.out, "error writing row %" PRId32 ", col %" PRId32 " in %s\n", row_number,
                     written + 1, name);
    return status_row_write;
}

// The three stages of one row. Reading happens on the reader thread and touches only the
// input and the input slots; writing, with the progress dots, on the writer thread and
// touches only the output, the output slots and `out`; classifying, with the statistics,
// on this thread.
app::RowStages row_stages(Run& run)
{
    app::RowStages stages;
    stages.read = [&run](std::int64_t row, int slot) {
        const std::int32_t got = read_row(run, run.input_rows[static_cast<std::size_t>(slot)].get());
        if (got >= run.columns)
            return true;
        run.short_row = row + 1;
        run.short_row_values = got;
        return false;
    };
    stages.classify = [&run](std::int64_t, int slot) {
        classify_row(run, run.input_rows[static_cast<std::size_t>(slot)].get(),
                     run.output_rows[static_cast<std::size_t>(slot)].get());
    };
    stages.write = [&run](std::int64_t row, int slot) {
        const auto row_number = static_cast<std::int32_t>(row + 1);
        if (write_row(run, run.output_rows[static_cast<std::size_t>(slot)].get(), row_number) !=
            status_ok)
            return false;
        std::fputc('.', run.out);
        // A person at a terminal sees the dots grow; a pipe is not flooded with writes.
        using Clock = std::chrono::steady_clock;
        if (Clock::now() - run.last_flush > std::chrono::milliseconds(100)) {
            std::fflush(run.out);
            run.last_flush = Clock::now();
        }
        return true;
    };
    return stages;
}

// The rows the loop "for row = 1; row <= nrows" walks: none for NaN or below 1, else the
// whole part (at most 2147483647, as the header size was checked).
std::int64_t row_count(const Run& run)
{
    if (!(run.header.nrows >= 1))
        return 0;
    return static_cast<std::int64_t>(std::floor(run.header.nrows));
}

int classify_rows(Run& run)
{
    run.last_flush = std::chrono::steady_clock::now();
    const app::RowStages stages = row_stages(run);
    const int slots = static_cast<int>(run.input_rows.size());
    switch (app::run_rows(row_count(run), slots, run.threaded, stages)) {
    case app::RowsEnd::complete: break;
    case app::RowsEnd::read_stopped:
        std::fprintf(run.out, "error reading from %s in row %" PRId32 " (%" PRId32 " values read)\n",
                     run.input_name.c_str(), static_cast<std::int32_t>(run.short_row),
                     run.short_row_values);
        return status_row_read;
    case app::RowsEnd::write_stopped: return status_row_write;
    }
    std::fputs("\n", run.out);
    return status_ok;
}

int finish_output(Run& run)
{
    if (run.output_encoding != GridEncoding::text) {
        const stats::StatsSummary summary = stats::stats_finish(run.stats);
        run.header.cell_count = summary.cell_count;
        run.header.min_value = summary.min_value;
        run.header.max_value = summary.max_value;
        run.header.value_sum = summary.value_sum;
        run.header.mean_value = summary.mean_value;
        run.header.std_dev = summary.std_dev;
        if (!grid::patch_statistics(run.output, run.output_encoding, run.header)) {
            std::fprintf(run.out, "error writing into %s \n", run.output_name.c_str());
            return status_write_failed;
        }
    }
    const int closed = std::fclose(run.output);
    run.output = nullptr;
    if (closed != 0) {
        std::fprintf(run.out, "error writing into %s \n", run.output_name.c_str());
        return status_write_failed;
    }
    return status_ok;
}

int run_steps(Run& run)
{
    int status = open_input(run);
    if (status == status_ok)
        status = open_output(run);
    if (status == status_ok)
        status = read_header(run);
    if (status == status_ok)
        status = write_header(run);
    if (status == status_ok)
        status = allocate_rows(run);
    if (status == status_ok)
        status = ask_limits(run);
    if (status == status_ok) {
        stats::stats_reset(run.stats, run.header.nodata_value);
        status = classify_rows(run);
    }
    if (status == status_ok)
        status = finish_output(run);
    return status;
}

}  // namespace

grid::GridEncoding parse_format_option(int argc, const char* const* argv)
{
    if (argc < 4)
        return GridEncoding::text;
    const char* option = argv[3];
    if (!std::strstr(option, "-f:"))
        return GridEncoding::text;
    const char* rest = std::strchr(option, ':') + 1;
    if (*rest == 's')
        return GridEncoding::single;
    if (*rest == 'd')
        return GridEncoding::double_;
    return GridEncoding::text;
}

int run(int argc, const char* const* argv, std::FILE* in, std::FILE* out)
{
    if (argc < 3) {
        const int status = print_usage(out);
        std::fflush(out);
        return status;
    }
    Run run;
    run.out = out;
    run.console.file = in;
    run.input_name = argv[1];
    run.output_name = argv[2];
    run.output_encoding = parse_format_option(argc, argv);
    const int status = run_steps(run);
    std::fflush(out);
    return status;
}

}  // namespace app
