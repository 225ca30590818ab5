#include "app/run.h"

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/console.h"
#include "grid/binary_grid.h"
#include "grid/cell_rule.h"
#include "grid/detect.h"
#include "grid/number_text.h"
#include "grid/platform.h"
#include "grid/projection.h"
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
    grid::CellSides sides;
    std::optional<std::string> projection;  // the input's .prj, read before the output exists
    bool projection_unreadable = false;
    std::int32_t columns = 0;
    std::int32_t row_capacity = 0;
    Cells<double> input_row;
    Cells<double> output_row;
    Cells<float> narrow_row;
    double lower_limit = 0;
    double class_width = 0;
    RunningStats stats;
    bool header_incomplete = false;  // a short header write that the run carried on after

    ~Run()
    {
        if (input)
            std::fclose(input);
        if (output)
            std::fclose(output);
    }
};

void print_usage(std::FILE* out)
{
    std::fputs("gridbin: re-classifies all values for a given class width\n"
               "usage : gridbin <ingrid> <outgrid> [-f:t|s|d]\n"
               "-f:t|d|s output format. t=text (with double precision, this is default), "
               "d=double precision, s=single precision\n",
               out);
}

// `gridbin --help`, `gridbin -h` and `gridbin --version`, each as the only argument, answer
// and succeed; with an output name after it, such a word is an input name like any other.
bool answers_request(int argc, const char* const* argv, std::FILE* out)
{
    if (argc != 2)
        return false;
    const std::string request = argv[1];
    if (request == "--help" || request == "-h") {
        print_usage(out);
        return true;
    }
    if (request == "--version") {
        std::fputs("gridbin " GRIDBIN_VERSION "\n", out);
        return true;
    }
    return false;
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
    case grid::ProbeResult::not_repositionable:
        std::fprintf(run.out, "could not open input file %s\n", run.input_name.c_str());
        return status_bad_input;
    }
    // Read now: an output named as the input's .prj replaces it when it is opened.
    std::string projection;
    switch (grid::read_projection(grid::projection_name(run.input_name), projection)) {
    case grid::ProjectionRead::absent: break;
    case grid::ProjectionRead::read: run.projection = std::move(projection); break;
    case grid::ProjectionRead::failed: run.projection_unreadable = true; break;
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
                        ? grid::read_text_header(run.text_input, run.header, run.sides)
                        : grid::read_binary_header(run.input, run.input_encoding, run.header);
    if (!ok) {
        std::fprintf(run.out, "error reading fiel header from %s\n", run.input_name.c_str());
        return status_failed;
    }
    if (!grid::header_size_supported(run.header)) {
        std::fprintf(run.out, "unsupported grid size in %s: ncols %s, nrows %s\n",
                     run.input_name.c_str(), grid::formatted_number(run.header.ncols).c_str(),
                     grid::formatted_number(run.header.nrows).c_str());
        return status_unsupported_size;
    }
    run.columns = grid::walk_count(run.header.ncols);
    return status_ok;
}

// A binary header has one cellsize: cells that are not square would lose one of their sides.
int check_output_can_hold(Run& run)
{
    if (run.output_encoding == GridEncoding::text || run.sides.square)
        return status_ok;
    std::fprintf(run.out, "the %s grid %s cannot hold cells of dx %s and dy %s\n",
                 grid::encoding_name(run.output_encoding), run.output_name.c_str(),
                 grid::formatted_number(run.sides.dx).c_str(),
                 grid::formatted_number(run.sides.dy).c_str());
    return status_output_cannot_hold;
}

int write_header(Run& run)
{
    switch (run.output_encoding) {
    case GridEncoding::text:
        if (!grid::write_text_header(run.text_output, run.header, run.sides)) {
            std::fprintf(run.out, "error writing into %s \n", run.output_name.c_str());
            return status_write_failed;
        }
        break;
    case GridEncoding::double_:
        // Reported, and the run goes on; but an output with a hole in its header is not
        // complete, so the run cannot end with status 0 (see finish_output).
        if (!grid::write_binary_header(run.output, GridEncoding::double_, run.header)) {
            std::fprintf(run.out, "error writing into %s \n", run.output_name.c_str());
            run.header_incomplete = true;
        }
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

int allocate_rows(Run& run)
{
    run.row_capacity = row_capacity(run);
    run.input_row = allocate_cells<double>(run.row_capacity);
    run.output_row = allocate_cells<double>(run.row_capacity);
    if (run.input_encoding == GridEncoding::single || run.output_encoding == GridEncoding::single)
        run.narrow_row = allocate_cells<float>(run.row_capacity);
    else
        run.narrow_row = allocate_cells<float>(0);
    if (!run.input_row || !run.output_row || !run.narrow_row) {
        std::fprintf(run.out, "not enough memory for rows of %" PRId32 " values\n", run.columns);
        return status_no_memory;
    }
    return status_ok;
}

// One answer into `value`; on a failure the line that tells it, naming `what` was asked.
int ask_number(Run& run, const char* what, double& value)
{
    const NumberAnswer answer = read_console_number(run.console);
    switch (answer.kind) {
    case AnswerKind::number: value = answer.value; return status_ok;
    case AnswerKind::input_ended: std::fprintf(run.out, "\nno number read for the %s\n", what); break;
    case AnswerKind::not_a_number:
        std::fprintf(run.out, "\nnot a number for the %s: %s\n", what, shown_answer(answer.word).c_str());
        break;
    }
    return status_failed;
}

int ask_limits(Run& run)
{
    std::fputs("lower limit   : ", run.out);
    std::fflush(run.out);
    if (const int status = ask_number(run, "lower limit", run.lower_limit); status != status_ok)
        return status;
    std::fputs("\nclass width : ", run.out);
    std::fflush(run.out);
    if (const int status = ask_number(run, "class width", run.class_width); status != status_ok)
        return status;
    std::fputs("\n", run.out);
    return status_ok;
}

std::int32_t read_row(Run& run)
{
    const std::int32_t count = run.row_capacity;
    if (run.input_encoding == GridEncoding::text)
        return grid::read_text_row(run.text_input, run.input_row.get(), count);
    return grid::read_binary_row(run.input, run.input_encoding, run.input_row.get(),
                                 run.narrow_row.get(), count);
}

void classify_row(Run& run)
{
    const double nodata = run.header.nodata_value;
    const double lower_limit = run.lower_limit;
    const double class_width = run.class_width;
    const double* in = run.input_row.get();
    double* out = run.output_row.get();
    // A local copy the compiler can keep in registers: the row stores cannot alias it.
    RunningStats stats = run.stats;
    for (std::int32_t i = 0; i < run.columns; ++i) {
        const double value = in[i];
        const double class_value = grid::classify_cell(value, nodata, lower_limit, class_width);
        out[i] = class_value;
        if (value != nodata)
            stats_add(stats, class_value);
    }
    run.stats = stats;
}

int write_row(Run& run, std::int32_t row_number)
{
    const char* name = run.output_name.c_str();
    if (run.output_encoding == GridEncoding::text) {
        const bool end_line = static_cast<double>(run.columns) >= run.header.ncols;
        if (!grid::write_text_row(run.text_output, run.output_row.get(), run.columns, end_line)) {
            std::fprintf(run.out, "error writing row %" PRId32 " in %s\n", row_number, name);
            return status_row_write;
        }
        return status_ok;
    }
    const std::int32_t written = grid::write_binary_row(
        run.output, run.output_encoding, run.output_row.get(), run.narrow_row.get(), run.columns);
    if (written >= run.columns)
        return status_ok;
    if (run.output_encoding == GridEncoding::double_)
        std::fprintf(run.out, "error writing row %" PRId32 " in %s\n", row_number, name);
    else
        std::fprintf(run.out, "error writing row %" PRId32 ", col %" PRId32 " in %s\n", row_number,
                     written + 1, name);
    return status_row_write;
}

int classify_rows(Run& run)
{
    using Clock = std::chrono::steady_clock;
    auto last_flush = Clock::now();
    for (std::int64_t row = 1; run.header.nrows >= static_cast<double>(row); ++row) {
        const auto row_number = static_cast<std::int32_t>(row);
        const std::int32_t got = read_row(run);
        if (got < run.columns) {
            std::fprintf(run.out, "error reading from %s in row %" PRId32 " (%" PRId32 " values read)\n",
                         run.input_name.c_str(), row_number, got);
            return status_row_read;
        }
        classify_row(run);
        if (const int status = write_row(run, row_number); status != status_ok)
            return status;
        std::fputc('.', run.out);
        // A person at a terminal sees the dots grow; a pipe is not flooded with writes.
        if (Clock::now() - last_flush > std::chrono::milliseconds(100)) {
            std::fflush(run.out);
            last_flush = Clock::now();
        }
    }
    std::fputs("\n", run.out);
    return status_ok;
}

// The input's coordinate system beside an output that is a regular file, under the output's
// name. Never written over the input's own .prj (output and input may share a stem), the
// input or the output itself. Called with the output still open, to know it by its file.
int copy_projection(Run& run)
{
    if ((!run.projection && !run.projection_unreadable) || grid::file_size(run.output) < 0)
        return status_ok;
    const std::string input_projection = grid::projection_name(run.input_name);
    const std::string name = grid::projection_name(run.output_name);
    if (grid::same_file(run.output, name) || grid::same_file(run.input, name))
        return status_ok;
    if (std::FILE* own = grid::open_file(input_projection, "rb")) {
        const bool same = grid::same_file(own, name);
        std::fclose(own);
        if (same)
            return status_ok;
    }
    if (run.projection_unreadable) {
        std::fprintf(run.out, "error reading from %s\n", input_projection.c_str());
        return status_write_failed;
    }
    if (!grid::write_projection(name, *run.projection)) {
        std::fprintf(run.out, "error writing into %s \n", name.c_str());
        return status_write_failed;
    }
    return status_ok;
}

int finish_output(Run& run)
{
    if (run.output_encoding != GridEncoding::text) {
        const StatsSummary summary = stats_finish(run.stats);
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
    const int status = copy_projection(run);
    const int closed = std::fclose(run.output);
    run.output = nullptr;
    if (closed != 0 || run.header_incomplete) {
        std::fprintf(run.out, "error writing into %s \n", run.output_name.c_str());
        return status_write_failed;
    }
    return status;
}

int run_steps(Run& run)
{
    int status = open_input(run);
    if (status == status_ok)
        status = open_output(run);
    if (status == status_ok)
        status = read_header(run);
    if (status == status_ok)
        status = check_output_can_hold(run);
    if (status == status_ok)
        status = write_header(run);
    if (status == status_ok)
        status = allocate_rows(run);
    if (status == status_ok)
        status = ask_limits(run);
    if (status == status_ok) {
        stats_reset(run.stats, run.header.nodata_value);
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
    if (answers_request(argc, argv, out)) {
        std::fflush(out);
        return status_ok;
    }
    if (argc < 3) {
        print_usage(out);
        std::fflush(out);
        return status_failed;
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
