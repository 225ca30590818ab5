#include "app/gridbin/run.h"
#include "app/gridbin/run_state.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/help_request.h"
#include "app/gridbin/options.h"
#include "grid/binary/binary_grid.h"
#include "grid/detect.h"
#include "grid/gdal/gdal_grid.h"
#include "grid/gdal/output_rules.h"
#include "grid/grid_file.h"
#include "grid/text/number_text.h"
#include "grid/projection.h"
#include "grid/virtual_input.h"
#include "grid/pipeline/row_pipeline.h"
#include "platform/platform.h"
#include "platform/staged_output.h"
#include "stats/running_stats.h"

namespace app {
namespace gridbin_run {
namespace {

// How the header write went. A short text header ends the run at once. A short single or
// double header is reported and the run goes on: the rows still go where they belong, and the
// statistics slots are written again at the end. But an output with a hole in its header is
// not complete, so the run cannot end with status 0 (see close_output).
enum class HeaderWrite { whole, short_binary, failed };

void print_usage(std::FILE* out);
void print_help(std::FILE* out);
void prompt(Run& run, const char* text);

// The steps of a run, in the order a user sees them; each prints its own message on a failure
// and returns the exit status.
int take_options(Run& run, int argc, const char* const* argv);
int open_input(Run& run);
int open_output(Run& run);
int read_header(Run& run);
int check_output_can_hold(Run& run);
HeaderWrite write_header(Run& run);
int allocate_rows(Run& run);
int ask_limits(Run& run);
int classify_rows(Run& run);
int write_statistics(Run& run);
int close_output(Run& run, HeaderWrite header, int status);
void warn_nodata_classes(const Run& run);
void warn_text_for_raster_name(const Run& run);
int write_statistics_file(Run& run);

int run_steps(Run& run)
{
    int status = open_input(run);
    if (status == status_ok)
        status = open_output(run);
    if (status == status_ok)
        status = read_header(run);
    if (status == status_ok)
        status = check_output_can_hold(run);
    if (status != status_ok)
        return status;
    const HeaderWrite header = write_header(run);
    if (header == HeaderWrite::failed)
        return status_write_failed;
    status = allocate_rows(run);
    if (status == status_ok)
        status = ask_limits(run);
    if (status == status_ok)
        status = classify_rows(run);
    if (status == status_ok)
        status = write_statistics(run);
    if (status != status_ok)
        return status;
    status = run.output_encoding == GridEncoding::gdal ? check_tiff_projection(run) : place_projection(run);
    status = close_output(run, header, status);
    if (status == status_ok)
        status = write_statistics_file(run);
    if (status == status_ok) {
        warn_text_for_raster_name(run);
        warn_nodata_classes(run);
    }
    return status;
}

}  // namespace
}  // namespace gridbin_run

int run(int argc, const char* const* argv, std::FILE* in, std::FILE* out)
{
    // Only a request, the one argument, prints the note; asking for it loads GDAL.
    std::string gdal_note;
    if (argc == 2)
        gdal_note = grid::gdal_built_in()
                        ? "GDAL support: GDAL " + grid::gdal_release() + " (GeoTIFF and other rasters)\n"
                        : std::string("GDAL support: not built in (text and binary grids only)\n");
    if (answers_request(argc, argv, out, "gridbin", gridbin_run::print_help, gdal_note.c_str())) {
        std::fflush(out);
        return status_ok;
    }
    if (argc < 2) {
        gridbin_run::print_usage(out);
        std::fflush(out);
        return status_failed;
    }
    gridbin_run::Run run;
    run.out = out;
    run.console.file = in;
    int status = gridbin_run::take_options(run, argc, argv);
    if (status == status_ok)
        status = gridbin_run::run_steps(run);
    // A run that stopped before closing its text or binary output leaves no blocks allotted
    // beyond the bytes it wrote.
    if (run.output && run.output_encoding != grid::GridEncoding::gdal)
        grid::grid_writer_release_reserved(run.writer);
    std::fflush(out);
    return status;
}

namespace gridbin_run {
namespace {

// The usage lines are kept byte for byte, "usage :" and "re-classifies" included: scripts
// match on them.
void print_usage(std::FILE* out)
{
    std::fputs("gridbin: re-classifies all values for a given class width\n"
               "usage : gridbin <ingrid> <outgrid> [-f:t|s|d]\n"
               "-f:t|d|s output format. t=text (with double precision, this is default), "
               "d=double precision, s=single precision\n",
               out);
}

// --help: the usage lines, then the questions and the options that answer them, where options
// stand, -q, and the GeoTIFF rules.
void print_help(std::FILE* out)
{
    print_usage(out);
    std::fputs("\n"
               "gridbin asks two questions, the lower limit and the class width, and reads the\n"
               "answers from standard input; or they are given as options (both of them), and\n"
               "then nothing is asked or read:\n"
               "  --lower-limit X, --lower-limit=X, -l X   the lower limit\n"
               "  --class-width Y, --class-width=Y, -w Y   the class width\n"
               "Options may stand before, between and after the names, which are the first two\n"
               "arguments that are neither options nor their values. With these options\n"
               "-f:t|s|d may stand among them, any other argument is a usage error, and an\n"
               "output that cannot be opened ends the run (no question for another name). A\n"
               "word that starts with -- and is no option is always a usage error. Each cell\n"
               "becomes floor((value - lower limit) / class width); nodata cells stay nodata.\n"
               "  -q, --quiet   no prompts' text and no progress dots; errors and warnings stay\n"
               "\n"
               "With GDAL support (gridbin --version tells), the input may be any one-band,\n"
               "north-up raster GDAL reads (GeoTIFF among them), and an output named *.tif,\n"
               "*.tiff, *.gtif or *.gtiff without -f: is written as a GeoTIFF with the input's\n"
               "geotransform, nodata, coordinate system, AREA_OR_POINT, band description and\n"
               "unit, and GDAL's statistics of its classes. Any other name is written as Esri\n"
               "ASCII text, with a warning where GDAL takes it for another format (.img, .vrt):\n"
               "  -ot Byte|UInt16|UInt32|Int16|Int32|Float32|Float64\n"
               "                                    its cell type (Float64); a class it cannot\n"
               "                                    hold exactly ends the run with status 7\n"
               "  -co NAME=VALUE                    a GeoTIFF creation option (repeatable),\n"
               "                                    e.g. -co COMPRESS=DEFLATE -co TILED=YES\n"
               "  -of GTiff|COG                     a GeoTIFF whatever the name, or a Cloud\n"
               "                                    Optimized GeoTIFF (overviews by NEAREST)\n"
               "\n"
               "  --nodata X, --nodata=X, -a_nodata X   the nodata value of any output (without\n"
               "                                        it, the input's); a class equal to it\n"
               "                                        is told in a warning at the end\n"
               "  --allow-network-sources   a raster input (a VRT) may read sources over the\n"
               "                             network; without it they are refused (status 8)\n"
               "  --config KEY VALUE        a GDAL configuration option (repeatable), e.g.\n"
               "                             --config AWS_S3_ENDPOINT host:9000\n"
               "  --threads N               threads (1 to 1024; without it every usable CPU): a\n"
               "                             text or binary grid of 64 MiB and more is read,\n"
               "                             classified and written on N, the same bytes; GDAL\n"
               "                             compresses a GeoTIFF's blocks on N, unless\n"
               "                             GDAL_NUM_THREADS or -co NUM_THREADS= says otherwise\n"
               "An input may be a path of GDAL's virtual file systems (/vsis3/bucket/dem.asc,\n"
               "/vsizip/tiles.zip/dem.tif, /vsicurl/https://host/dem.dbl, ...), read as a\n"
               "local file is. An output on /vsis3/, /vsigs/ or /vsiaz/ is written whole in\n"
               "TMPDIR (or /tmp) and uploaded only when the run has succeeded.\n"

               "  --statistics FILE   after a run that succeeded, the six statistics of the\n"
               "                      classes (cell_count min_value max_value value_sum\n"
               "                      mean_value std_dev) as one line in FILE\n",
               out);
}

int open_input(Run& run)
{
    if (grid::virtual_input_name(run.input_name)) {
        if (const int status = open_virtual_input(run); status != status_ok)
            return status;
    } else {
        run.input = platform::open_input_file(run.input_name, false);
        if (!run.input) {
            std::fprintf(run.out, "could not open input file %s\n", run.input_name.c_str());
            return status_bad_input;
        }
    }
    switch (grid::detect_input_encoding(run.input, run.input_name, run.input_encoding)) {
    case grid::ProbeResult::recognised: break;
    case grid::ProbeResult::unrecognised: {
        // Neither text nor binary by its bytes: a raster for GDAL, if it is a file GDAL can
        // open by name (a pipe has given its bytes away already).
        grid::GdalInputResult opened;
        if (platform::file_size(run.input) >= 0) {
            if (const int status = open_raster(run, {}, opened); status != status_ok)
                return status;
        }
        if (opened.status == grid::GdalOpen::not_a_raster) {
            std::fprintf(run.out, "could not recognise file format (ascii, single or double) for %s\n",
                         run.input_name.c_str());
            return status_bad_input;
        }
        return take_raster(run, opened);
    }

    case grid::ProbeResult::reopen_failed:
    case grid::ProbeResult::not_repositionable:
        std::fprintf(run.out, "could not open input file %s\n", run.input_name.c_str());
        return status_bad_input;
    }
    // Bytes that look like a binary header may be the cells of an Esri raw grid, which the
    // .hdr beside it describes: that pair is GDAL's to read.
    if (run.input_encoding != GridEncoding::text && grid::has_esri_header_beside(run.input_name) &&
        grid::gdal_built_in()) {
        grid::GdalInputResult opened;
        if (const int status = open_raster(run, "EHdr", opened); status != status_ok)
            return status;
        if (opened.status != grid::GdalOpen::not_a_raster)
            return take_raster(run, opened);
    }
    // Read and known before the output is opened, which must never be this file.
    run.projection_read =
        grid::read_grid_projection(run.input, run.input_name, run.projection, run.projection_id);
    if (const platform::FileId id = platform::file_id(run.input_name + ".aux.xml"); id.known)
        run.input_files.push_back(id);
    run.reader = grid::grid_reader_open(run.input, run.input_encoding);
    return status_ok;
}

// Opens the output, asking for another name while that fails. An output that is one of the
// kept files under another name counts as failing: writing it would destroy the input, mix the
// messages into the grid or hand the grid over as the answers. So does one that another run is
// writing (it holds the output's lock).
int open_output(Run& run)
{
    platform::OutputRules rules;
    rules.text = run.output_encoding == GridEncoding::text;
    rules.kept = kept_files(run);
    const bool tiff = run.output_encoding == GridEncoding::gdal;
    for (;;) {
        run.object_output = grid::names_object(run.output_name);
        if (tiff) {
            if (stage_tiff(run))
                return status_ok;
        } else if (run.object_output) {
            // A fresh file in a folder of the run's own: no older side files beside it.
            if (stage_object(run)) {
                run.writer = grid::grid_writer_open(run.output, run.output_encoding);
                return status_ok;
            }
        } else if (!input_file_mislabels(run, run.output_name)) {
            platform::OutputOpen result = platform::OutputOpen::failed;
            run.output = platform::open_output_file(run.output_name, rules, result);
            if (run.output)
                break;
        }
        // Spelt so on purpose, the blank before "\r\n" included: callers and scripts match on it.
        std::fprintf(run.out, "error opening output grid %s \r\n", run.output_name.c_str());
        if (run.limits_given)
            return status_failed;
        prompt(run, "please enter new output file name: ");
        if (!read_console_line(run.console, run.output_name) || run.output_name.empty())
            return status_failed;
        // The answer is followed by "\r\n", not "\n", on purpose: scripts match on it.
        prompt(run, "\r\n");
    }
    // The batches of rows tell exactly how far the file got, so a failure is reported at the
    // row it hits.
    run.writer = grid::grid_writer_open(run.output, run.output_encoding);
    return clear_cell_side_files(run);
}

int read_header(Run& run)
{
    if (!grid::read_grid_header(run.reader, run.header, run.sides)) {
        // "fiel" is kept on purpose: callers and scripts match on this message.
        std::fprintf(run.out, "error reading fiel header from %s\n", run.input_name.c_str());
        return status_failed;
    }
    if (!grid::header_size_supported(run.header)) {
        std::fprintf(run.out, "unsupported grid size in %s: ncols %s, nrows %s\n",
                     run.input_name.c_str(), grid::formatted_number(run.header.ncols).c_str(),
                     grid::formatted_number(run.header.nrows).c_str());
        return status_unsupported_size;
    }
    // From here on the header is the output's.
    run.input_nodata = run.header.nodata_value;
    if (run.output_nodata)
        run.header.nodata_value = *run.output_nodata;
    if (run.input_encoding == GridEncoding::gdal) {
        run.placement = run.reader.placement;
    } else {
        run.placement = grid::placement_from_header(run.header, run.sides);
        if (run.projection_read == grid::ProjectionRead::read)
            run.placement.crs_wkt = run.projection;
    }
    run.writer.placement = run.placement;
    return status_ok;
}

// A binary header has one cellsize: cells that are not square would lose one of their sides.
// A single output holds ncols and nrows as 32-bit floats; a count that would not read back as
// the same number of columns or rows (16777217 reads back as 16777216) would drop cells without
// a word. Either is refused before anything is written.
int check_output_can_hold(Run& run)
{
    if (run.output_encoding == GridEncoding::text)
        return status_ok;
    if (run.output_encoding == GridEncoding::gdal)
        return check_tiff_can_hold(run);
    if (!run.sides.square) {
        std::fprintf(run.out, "the %s grid %s cannot hold cells of dx %s and dy %s\n",
                     grid::encoding_name(run.output_encoding), run.output_name.c_str(),
                     grid::formatted_number(run.sides.dx).c_str(),
                     grid::formatted_number(run.sides.dy).c_str());
        return status_output_cannot_hold;
    }
    if (run.output_encoding != GridEncoding::single)
        return status_ok;
    const double ncols = grid::narrow_to_single(run.header.ncols);
    const double nrows = grid::narrow_to_single(run.header.nrows);
    if (grid::walk_count(ncols) == grid::walk_count(run.header.ncols) &&
        grid::walk_count(nrows) == grid::walk_count(run.header.nrows))
        return status_ok;
    std::fprintf(run.out, "the single grid %s cannot hold ncols %s and nrows %s\n", run.output_name.c_str(),
                 grid::formatted_number(run.header.ncols).c_str(),
                 grid::formatted_number(run.header.nrows).c_str());
    return status_output_cannot_hold;
}

HeaderWrite write_header(Run& run)
{
    if (grid::write_grid_header(run.writer, run.header, run.sides))
        return HeaderWrite::whole;
    print_write_error(run, run.output_name);
    print_gdal_error(run);
    return run.output_encoding == GridEncoding::single || run.output_encoding == GridEncoding::double_
               ? HeaderWrite::short_binary
               : HeaderWrite::failed;
}

// A prompt's text, or the end of its line, left out when quiet.
void prompt(Run& run, const char* text)
{
    if (run.quiet)
        return;
    std::fputs(text, run.out);
    std::fflush(run.out);
}

int no_memory(const Run& run)
{
    std::fprintf(run.out, "not enough memory for rows of %" PRId32 " values\n", run.rows.columns);
    return status_no_memory;
}

int allocate_rows(Run& run)
{
    if (!grid::row_pipeline_open(run.rows, run.reader, run.writer, run.header, run.input_nodata))
        return no_memory(run);
    // A text output's statistics reach nothing but the --statistics file; the warning on
    // classes at the nodata value needs only their count, which every form keeps.
    run.rows.statistics = run.output_encoding != GridEncoding::text || !run.statistics_file.empty();
    grid::row_pipeline_use_threads(run.rows, run.threads > 0 ? run.threads : platform::usable_cpus());
    return status_ok;
}

// One answer into `value`; on a failure the line that tells it, naming `what` was asked (after
// the end of the prompt's line).
int ask_number(Run& run, const char* what, double& value)
{
    const NumberAnswer answer = read_console_number(run.console);
    const char* line_end = run.quiet ? "" : "\n";
    switch (answer.kind) {
    case AnswerKind::number: value = answer.value; return status_ok;
    case AnswerKind::input_ended: std::fprintf(run.out, "%sno number read for the %s\n", line_end, what); break;
    case AnswerKind::not_a_number:
        std::fprintf(run.out, "%snot a number for the %s: %s\n", line_end, what, shown_answer(answer.word).c_str());
        break;
    }
    return status_failed;
}

int ask_limits(Run& run)
{
    if (run.limits_given)
        return status_ok;
    // The questions keep their uneven blanks before the colons on purpose: scripts match on them.
    prompt(run, "lower limit   : ");
    if (const int status = ask_number(run, "lower limit", run.lower_limit); status != status_ok)
        return status;
    prompt(run, "\nclass width : ");
    if (const int status = ask_number(run, "class width", run.class_width); status != status_ok)
        return status;
    prompt(run, "\n");
    return status_ok;
}

// One progress mark for each row that has reached the output since the last call (none when
// quiet).
void print_dots(Run& run)
{
    if (run.quiet)
        return;
    // A grid of one column has as many marks as cells: they go out in long writes.
    static const std::string dots(4096, '.');
    const auto most = static_cast<std::int64_t>(dots.size());
    const std::int64_t done = grid::grid_rows_written(run.writer);
    if (done == run.dots)
        return;
    for (std::int64_t left = done - run.dots; left > 0; left -= most)
        std::fwrite(dots.data(), 1, static_cast<std::size_t>(std::min(left, most)), run.out);
    run.dots = done;
    // A person at a terminal sees the dots grow, a batch at a time.
    std::fflush(run.out);
}

// After a write fell short: the marks of the rows that reached the file, then the row (and
// for single the value) where it stopped.
int report_row_write(Run& run, const grid::RowsResult& result)
{
    print_dots(run);
    const char* name = run.output_name.c_str();
    if (run.output_encoding == GridEncoding::single) {
        std::fprintf(run.out, "error writing row %" PRId64 ", col %" PRId64 " in %s\n", result.row,
                     result.values + 1, name);
    } else {
        std::fprintf(run.out, "error writing row %" PRId64 " in %s\n", result.row, name);
        print_gdal_error(run);
    }
    return status_row_write;
}

// A class value that the GeoTIFF's cell type cannot hold: its row is not written.
int report_cannot_hold(Run& run, const grid::RowsResult& result)
{
    print_dots(run);
    std::fprintf(run.out, "the %s GeoTIFF %s cannot hold the class value %s (row %" PRId64 ", col %" PRId64 ")\n",
                 grid::cell_type_name(run.tiff.type), run.output_name.c_str(),
                 grid::formatted_number(result.value).c_str(), result.row, result.values);
    return status_output_cannot_hold;
}

int classify_rows(Run& run)
{
    grid::row_pipeline_start(run.rows, run.lower_limit, run.class_width);
    for (;;) {
        const grid::RowsResult result = grid::classify_next_rows(run.rows);
        switch (result.outcome) {
        case grid::RowsOutcome::more: print_dots(run); break;
        case grid::RowsOutcome::done:
            print_dots(run);
            if (!run.quiet)
                std::fputs("\n", run.out);
            return status_ok;
        case grid::RowsOutcome::no_memory: return no_memory(run);
        case grid::RowsOutcome::read_stopped:
            // The rows before it are in the file when the message comes.
            print_dots(run);
            std::fprintf(run.out, "error reading from %s in row %" PRId64 " (%" PRId64 " values read)\n",
                         run.input_name.c_str(), result.row, result.values);
            if (!run.reader.error.empty())
                std::fprintf(run.out, "GDAL: %s\n", run.reader.error.c_str());
            return status_row_read;
        case grid::RowsOutcome::write_failed: return report_row_write(run, result);
        case grid::RowsOutcome::cannot_hold: return report_cannot_hold(run, result);
        }
    }
}

// Only the binary headers hold the statistics of the classes written; the writer knows.
int write_statistics(Run& run)
{
    grid::set_header_statistics(run.header, stats_finish(run.rows.stats));
    if (!grid::write_grid_statistics(run.writer, run.header)) {
        print_write_error(run, run.output_name);
        print_gdal_error(run);
        return status_write_failed;
    }
    return status_ok;
}

// Closes the output; `status` is that of the steps before. An output whose header write fell
// short is not complete even when every row and the statistics reached it.
int close_output(Run& run, HeaderWrite header, int status)
{
    if (run.output_encoding == GridEncoding::gdal)
        return status == status_ok ? publish_tiff(run) : status;
    grid::grid_writer_release_reserved(run.writer);
    const int closed = std::fclose(run.output);
    run.output = nullptr;
    if (closed != 0 || header == HeaderWrite::short_binary) {
        print_write_error(run, run.output_name);
        return status_write_failed;
    }
    if (run.object_output && status == status_ok)
        return publish_object(run);
    return status;
}

// An output whose name GDAL's tools take for another raster format is still an Esri ASCII grid:
// said on one line, with the way to a GeoTIFF.
void warn_text_for_raster_name(const Run& run)
{
    if (run.output_encoding != GridEncoding::text || run.format_given || !names_other_raster(run.output_name))
        return;
    std::fprintf(run.out,
                 "warning: %s is written as Esri ASCII text, whatever its extension; a name ending in .tif "
                 "makes a GeoTIFF (-f:t writes text without this warning)\n",
                 run.output_name.c_str());
}

// Classes that equal the output's nodata value read as nodata wherever the grid is opened;
// the output is still what was asked, so the run succeeds and says so on one line.
void warn_nodata_classes(const Run& run)
{
    const std::int64_t count = run.rows.stats.nodata_classes;
    if (count == 0)
        return;
    std::fprintf(run.out,
                 "warning: %" PRId64 " cells of class %s in %s equal the output's nodata value and read as nodata; "
                 "choose another with --nodata\n",
                 count, grid::formatted_number(run.header.nodata_value).c_str(), run.output_name.c_str());
}

// --statistics FILE: the six statistics of the classes written (those a binary header holds),
// one line, so that a text output's reach whoever runs gridbin (gridbin-batch).
int write_statistics_file(Run& run)
{
    if (run.statistics_file.empty())
        return status_ok;
    std::string line;
    for (double value : stats_values(grid::header_statistics(run.header))) {
        line += grid::formatted_number(value);
        line += ' ';
    }
    line.back() = '\n';
    std::FILE* file = std::fopen(run.statistics_file.c_str(), "wb");
    const bool written = file && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    if ((file && std::fclose(file) != 0) || !written) {
        print_write_error(run, run.statistics_file);
        return status_write_failed;
    }
    return status_ok;
}

// The answers given as options, read by the rule of the typed ones; on a failure the line
// that tells it (as for a typed answer, but after no prompt).
int take_given_number(Run& run, const char* what, const std::string& word, double& value)
{
    const NumberAnswer answer = number_answer(word);
    if (answer.kind == AnswerKind::number) {
        value = answer.value;
        return status_ok;
    }
    std::fprintf(run.out, "not a number for the %s: %s\n", what, shown_answer(answer.word).c_str());
    return status_failed;
}

// Everything the command line says, checked before any file is opened.
int take_options(Run& run, int argc, const char* const* argv)
{
    Options options;
    switch (parse_options(argc, argv, options)) {
    case OptionsParse::ok: break;
    case OptionsParse::unknown_word:
        if (options.unknown_word == "--help" || options.unknown_word == "--version")
            std::fprintf(run.out, "gridbin: %s stands alone\n", options.unknown_word.c_str());
        else
            std::fprintf(run.out, "gridbin: unknown option %s\n", options.unknown_word.c_str());
        print_usage(run.out);
        return status_failed;
    case OptionsParse::usage: print_usage(run.out); return status_failed;
    }
    run.input_name = options.input_name;
    run.output_name = options.output_name;
    run.output_encoding = options.output_encoding;
    run.allow_network = options.allow_network_sources;
    run.threads = options.threads;
    // GDAL's settings, before GDAL does anything else.
    for (const auto& [key, value] : options.config) {
        if (!grid::gdal_set_config(key, value)) {
            std::fprintf(run.out, "--config sets GDAL's options: this gridbin is built without GDAL support\n");
            return status_failed;
        }
    }
    run.quiet = options.quiet;
    run.format_given = options.format_given;
    run.statistics_file = options.statistics_file.value_or(std::string());
    if (const int status = take_tiff_options(run, options); status != status_ok)
        return status;
    if (grid::names_object(run.output_name) && !grid::gdal_built_in()) {
        std::fprintf(run.out, "cannot write %s: this gridbin is built without GDAL support, which uploads "
                              "to object storage\n", run.output_name.c_str());
        return status_failed;
    }
    if (options.nodata) {
        double nodata = 0;
        if (const int status = take_given_number(run, "nodata value", *options.nodata, nodata); status != status_ok)
            return status;
        run.output_nodata = nodata;
    }
    if (!options.lower_limit)
        return status_ok;
    run.limits_given = true;
    if (const int status = take_given_number(run, "lower limit", *options.lower_limit, run.lower_limit);
        status != status_ok)
        return status;
    return take_given_number(run, "class width", *options.class_width, run.class_width);
}

}  // namespace

void print_write_error(const Run& run, const std::string& name)
{
    // The blank before the line end is kept on purpose: callers and scripts match on it.
    std::fprintf(run.out, "error writing into %s \n", name.c_str());
}

}  // namespace gridbin_run
}  // namespace app
