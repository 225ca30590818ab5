// End-to-end cases: the real gridbin executable with arguments and piped answers; each case
// states the exit status, the exact standard output and the exact bytes of the files after.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_grids.h"
#include "e2e_runner.h"
#include "expected_texts.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using expected::help;
using expected::usage;

// The second line of --version: the GDAL release the build was made with (none in the Windows
// build, nor where CMake found no GDAL).
std::string gdal_note()
{
    // A build without GDAL gives an empty release, and Windows is treated as one whatever the
    // macro holds, so both expect the same line. The macro must be defined even then, since the
    // whole expression is compiled on every platform.
    const std::string release = windows_expected() ? "" : GRIDBIN_E2E_GDAL_RELEASE;
    if (release.empty())
        return "GDAL support: not built in (text and binary grids only)\n";
    return "GDAL support: GDAL " + release + " (GeoTIFF and other rasters)\n";
}

// Builds all nine pairs of input and output encoding from the same small grid, so each reader
// meets each writer. Each case also lists in.grd among the files afterwards: a run must leave its
// input as it was. The names, such as text_to_single, come from the loop values and so stay
// distinct.
std::vector<Case> encoding_pairs()
{
    // encodings[o] and options[o] belong together by position; a new encoding needs an entry in
    // both, in the same place, and a higher bound in the inner loop.
    const char* encodings[] = {"text", "single", "double"};
    const char* options[] = {"-f:t", "-f:s", "-f:d"};
    std::vector<Case> cases;
    for (const char* in : encodings) {
        for (int o = 0; o < 3; ++o) {
            cases.push_back({.name = std::string(in) + "_to_" + encodings[o],
                             .args = {"in.grd", "out.grd", options[o]},
                             .inputs = {{"in.grd", grid_in(in)}}, .answers = "0\n10\n",
                             .out = run_out(2),
                             .outputs = {{"out.grd", grid_out(encodings[o])}, {"in.grd", grid_in(in)}}});
        }
    }
    return cases;
}

// Gives each of the six keywords the next value from header_values and puts the cells after them.
// With "3 2 0 0 1 -9999" ncols takes the 3 at position 0, start moves to 2 and nrows takes the 2.
// Single blanks must separate the values, as two in a row would give a keyword an empty value, and
// there must be six: once the last value is used start is npos, and a further substr from there
// throws std::out_of_range.
std::string text_grid(const std::string& header_values, const std::string& cells)
{
    std::string text;
    const char* keywords[] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "NODATA_value"};
    std::size_t start = 0;
    for (const char* keyword : keywords) {
        const std::size_t space = header_values.find(' ', start);
        text += std::string(keyword) + " " + header_values.substr(start, space - start) + "\n";
        // The last value has no blank after it: find returns npos, substr takes what is left, and
        // start stays npos instead of wrapping round to 0 through the + 1.
        start = space == std::string::npos ? space : space + 1;
    }
    // The cells are added as they are, so callers choose their own line ends and can leave the
    // last row short.
    return text + cells;
}

// Arguments, usage text and format option, and how far a run gets before it stops. An input that
// cannot be opened or recognised ends with status 98 before the output is opened, so out.asc must
// be absent. Once the input is recognised, the output is opened before the header is read, so a
// bad header leaves an empty out.asc behind. That is the difference between .absent and an
// expected content of "".
std::vector<Case> command_line_cases()
{
    // --help alone prints the help, but with a second argument after it, it is an input name like
    // any other. The format rows pin down how the third argument is read: x-f:d selects double,
    // while a:b-f:s and -F:s give text without an error, and a fourth argument changes nothing.
    return {
        {.name = "no_arguments", .status = 1, .out = usage},
        {.name = "one_argument", .args = {"in.asc"}, .inputs = {{"in.asc", text_in}}, .status = 1, .out = usage,
         .outputs = {{"in.asc", text_in}}},
        {.name = "help", .args = {"--help"}, .out = help},
        {.name = "help_short", .args = {"-h"}, .out = help},
        {.name = "version", .args = {"--version"}, .out = "gridbin " GRIDBIN_PROJECT_VERSION "\n" + gdal_note()},
        {.name = "help_is_a_name_before_an_output", .args = {"--help", "out.asc"}, .status = 98,
         .out = "could not open input file --help\n", .absent = {"out.asc"}},
        {.name = "missing_input", .args = {"none.asc", "out.asc"}, .status = 98,
         .out = "could not open input file none.asc\n", .absent = {"out.asc"}},
        // Recognised as text by its keyword in capitals; a header of two pairs then fails.
        {.name = "upper_case_keyword", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", "NCOLS 1\nNROWS 1\n"}},
         .status = 1, .out = "error reading fiel header from in.asc\n", .outputs = {{"out.asc", ""}}},
        {.name = "no_header_keyword_first", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "NODATA_value -9999\nNCOLS 1\n"}}, .status = 98,
         .out = unrecognised("in.asc"),
         .absent = {"out.asc"}},
        {.name = "empty_input", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", ""}}, .status = 98,
         .out = unrecognised("in.asc"),
         .absent = {"out.asc"}},
        {.name = "fourth_argument_ignored", .args = {"in.asc", "out.grd", "-f:t", "-f:d"},
         .inputs = {{"in.asc", text_in}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"out.grd", text_out}}},
        {.name = "format_x_f_d", .args = {"in.asc", "out.grd", "x-f:d"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", grid_out("double")}}},
        {.name = "format_a_b_f_s_is_text", .args = {"in.asc", "out.grd", "a:b-f:s"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", text_out}}},
        {.name = "format_upper_case_is_text", .args = {"in.asc", "out.grd", "-F:s"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", text_out}}},
    };
}

std::vector<Case> text_cases()
{
    return {
        {.name = "answers_on_one_line", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "0 10", .out = run_out(2), .outputs = {{"out.asc", text_out}}},
        {.name = "loose_layout_and_trailing_text", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 3 NROWS 2\r\nxll 100.5\nyll -20.25\ncs 0.5\nnd -9999\n 25\n10 -9999 -5\t9.5\n"
                               "-10.5 anything after the last cell\n"}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.asc", text_out}}},
        {.name = "precision_kept", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2 1 3456789.5 5.741666666667 0.008333333333 -32768", "12345670 1e7\n")}},
         .answers = "0\n10\n", .out = run_out(1),
         .outputs = {{"out.asc", text_header("2", "1", "xllcorner\t3456789.5\nyllcorner\t5.741666666667\n"
                                                       "cellsize\t0.008333333333\nnodata_value\t-32768\n"
                                                       "1234567\t1e+06\n")}}},
        // Six-digit whole numbers, in the header as in the cells (a corner at 100000 stays there).
        {.name = "six_digit_whole_numbers", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("3 1 100000 -100000 1 -9999", "100000 -100000 999999\n")}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", text_header("3", "1", "xllcorner\t100000\nyllcorner\t-100000\ncellsize\t1\n"
                                                       "nodata_value\t-9999\n100000\t-100000\t999999\n")}}},
        // Twenty digits at or above 2^64 read as their nearest double, not as what is left of them
        // in 64 bits.
        {.name = "twenty_digits_beyond_64_bits", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2 1 0 0 1 -9999", "18446744073709551616 18446744073709551621\n")}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", text_header("2", "1", plain_rest + "1.8446744073709552e+19\t1.8446744073709552e+19\n")}}},
        {.name = "class_width_zero_and_negative", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("4 1 0 0 1 -9999", "5 -5 0 -9999\n")}}, .answers = "0\n0\n",
         .out = run_out(1),
         .outputs = {{"out.asc", text_header("4", "1", plain_rest + " inf\t-inf\t-nan\t-9999\n")}}},
        {.name = "negative_zero_class", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2 1 0 0 1 -9999", "5 25\n")}}, .answers = "5\n-10\n",
         .out = run_out(1), .outputs = {{"out.asc", text_header("2", "1", plain_rest + "-0\t-2\n")}}},
        {.name = "nan_and_infinite_cells", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("3 1 0 0 1 -9999", "nan -inf +Infinity\n")}}, .answers = "0\n10\n",
         .out = run_out(1), .outputs = {{"out.asc", text_header("3", "1", plain_rest + " nan\t-inf\tinf\n")}}},
        // A row that starts with a letter gets one blank before it, so that GDAL reads it as a
        // cell and not as a header word; a row that runs on (fractional ncols) starts no line.
        {.name = "rows_starting_with_a_letter", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2 4 0 0 1 nan", "nan 15\ninf nan\n-inf 5\n-nan inf\n")}},
         .answers = "0\n10\n", .out = run_out(4),
         .outputs = {{"out.asc", text_header("2", "4", "xllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\tnan\n"
                                                       " nan\t1\n inf\tnan\n-inf\t0\n-nan\tinf\n")}}},
        {.name = "letters_in_a_row_that_runs_on", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2.5 2 0 0 1 -9999", "inf 20 inf 40\n")}}, .answers = "0\n10\n",
         .out = run_out(2), .outputs = {{"out.asc", text_header("2", "2", plain_rest + " inf\t2\tinf\t4\t")}}},
        {.name = "fractional_ncols_one_line", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2.5 2 0 0 1 -9999", "10 20 30 40\n")}}, .answers = "0\n10\n",
         .out = run_out(2), .outputs = {{"out.asc", text_header("2", "2", plain_rest + "1\t2\t3\t4\t")}}},
        {.name = "no_rows", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_grid("3 0 0 0 1 -9999", "")}},
         .answers = "0\n10\n", .out = run_out(0), .outputs = {{"out.asc", text_header("3", "0", plain_rest)}}},
        {.name = "no_columns_still_marks_rows", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("-0.5 3 0 0 1 -9999", "")}}, .answers = "0\n10\n",
         .out = run_out(3), .outputs = {{"out.asc", text_header("0", "3", plain_rest)}}},
        {.name = "nan_ncols_is_no_columns", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("nan 2 0 0 1 -9999", "")}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"out.asc", text_header("0", "2", plain_rest)}}},
        {.name = "nodata_nan_matches_nothing", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2 1 0 0 1 nan", "nan 15\n")}}, .answers = "0\n10\n",
         .out = run_out(1),
         .outputs = {{"out.asc", text_header("2", "1", "xllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\tnan\n"
                                                       " nan\t1\n")}}},
        // The spellings gridbin writes read back, in the header and in cells; hexadecimal and
        // out-of-range numbers are read by the C library's strtod (MinGW's own on Windows).
        {.name = "reads_back_its_own_spellings", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("8 1 -inf inf nan -9999", "inf -inf nan -nan 0x1.8p3 1e400 -1e400 1e-400\n")}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", text_header("8", "1", "xllcorner\t-inf\nyllcorner\tinf\ncellsize\tnan\n"
                                                       "nodata_value\t-9999\n"
                                                       " inf\t-inf\tnan\t-nan\t12\tinf\t-inf\t0\n")}}},
        // Written on Windows, or by an editor there: CR LF line ends and a DOS end-of-file mark.
        {.name = "crlf_lines_and_end_of_file_mark", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 3\r\nnrows 2\r\nxllcorner 100.5\r\nyllcorner -20.25\r\ncellsize 0.5\r\n"
                               "NODATA_value -9999\r\n25 10 -9999\r\n-5 9.5 -10.5\r\n\x1a"}},
         .answers = "0\r\n10\r\n", .out = run_out(2), .outputs = {{"out.asc", text_out}}},
        // The one place where that mark reads differently: on Linux a Ctrl+Z byte is part of the
        // word it touches, and header keywords are skipped unread; on Windows a text-mode read
        // ends at it, so the header ends before nrows has a value.
        {.name = "ctrl_z_next_to_a_keyword", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 3\nnrows\x1a 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n"
                               "NODATA_value -9999\n25 10 -9999\n-5 9.5 -10.5\n"}},
         .answers = "0\n10\n", .status = e2e::windows_expected() ? 1 : 0,
         .out = e2e::windows_expected() ? "error reading fiel header from in.asc\n" : run_out(2),
         .outputs = {{"out.asc", e2e::windows_expected() ? "" : text_out}}},
    };
}

// Names with blanks and letters beyond ASCII, on the command line and at the retry prompt.
std::vector<Case> file_name_cases()
{
    // The name is given as UTF-8 bytes, so the test does not depend on the encoding of its source.
    // A hex escape runs on over the hex digits that follow it: here the h ends the second one, but
    // a letter from a to f in its place would be swallowed.
    const std::string input = "h\xc3\xb6he 2.asc";  // "höhe 2.asc" in UTF-8
    const std::string output = "Klassen \xc3\xbc \xcf\x89.asc";  // "Klassen ü ω.asc": no ANSI code page has both
    // The folder fehlt does not exist, so opening this output fails, and the prompt must repeat
    // the name unchanged, non-ASCII letters included.
    const std::string retry = retry_prompt("fehlt/" + output);
    // The name typed at the prompt takes the place of the second argument only: -f:s still
    // applies, so the new file is a single grid. In the last case ./ and the same name lead to the
    // input itself; no answer follows, so the run ends with status 1 after the prompt and the
    // input keeps its bytes.
    return {
        {.name = "non_ascii_names", .args = {input, output}, .inputs = {{input, text_in}}, .answers = "0\n10\n",
         .out = run_out(2), .outputs = {{output, text_out}, {input, text_in}}},
        {.name = "non_ascii_name_at_retry", .args = {input, "fehlt/" + output, "-f:s"}, .inputs = {{input, text_in}},
         .answers = output + "\n0\n10\n", .out = retry + "\r\n" + run_out(2),
         .outputs = {{output, grid_out("single")}, {input, text_in}}},
        {.name = "non_ascii_input_missing", .args = {"h\xc3\xb6he 3.asc", output}, .status = 98,
         .out = "could not open input file h\xc3\xb6he 3.asc\n", .absent = {output}},
        {.name = "non_ascii_output_is_input", .args = {input, "./" + input}, .inputs = {{input, text_in}},
         .status = 1, .out = retry_prompt("./" + input),
         .outputs = {{input, text_in}}},
    };
}

// Runs that stop after the output is open, with what the output holds by then. A bad header or
// grid size leaves it empty; a bad answer comes after the header was written, so the header is
// there; a bad row leaves the header and the rows before it. The statuses tell these apart: 1 for
// the header and the answers, 2 for an unsupported size, 5 for cells that cannot be read.
std::vector<Case> failure_cases()
{
    // The x is the second cell of row 2, so the message counts one value read in that row. Row 1
    // is complete and already in the output: 1, 2 and 3 with width 10 are all class 0.
    const std::string bad_row = text_grid("3 2 0 0 1 -9999", "1 2 3\n4 x 6\n");
    // The size limit is met from both sides: 2147483647 columns are accepted and fail only when
    // the cells run out, while 2147483648 are refused with status 2, as are -1 and 1e300. The two
    // huge rows hold two or three cells, and the message must count just those: the run has to
    // report a short row with status 5 and not a lack of memory, though a full row would take many
    // gigabytes.
    return {
        {.name = "header_value_not_a_number", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 3\nnrows two\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                               "1 2 3\n"}},
         .answers = "0\n10\n", .status = 1, .out = "error reading fiel header from in.asc\n",
         .outputs = {{"out.asc", ""}}},
        {.name = "header_cut_short", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 3\nnrows 2\nxllcorner"}}, .answers = "0\n10\n", .status = 1,
         .out = "error reading fiel header from in.asc\n", .outputs = {{"out.asc", ""}}},
        {.name = "cell_not_a_number", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", bad_row}},
         .answers = "0\n10\n", .status = 5,
         .out = prompts + ".error reading from in.asc in row 2 (1 values read)\n",
         .outputs = {{"out.asc", text_header("3", "2", plain_rest + "0\t0\t0\n")}}},
        {.name = "cells_run_out", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("3 2 0 0 1 -9999", "1 2 3\n4 5")}}, .answers = "0\n10\n",
         .status = 5, .out = prompts + ".error reading from in.asc in row 2 (2 values read)\n",
         .outputs = {{"out.asc", text_header("3", "2", plain_rest + "0\t0\t0\n")}}},
        {.name = "lower_limit_not_a_number", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "low\n10\n", .status = 1,
         .out = "lower limit   : \nnot a number for the lower limit: low\n",
         .outputs = {{"out.asc", text_header_out}}},
        {.name = "answers_end_before_class_width", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n", .status = 1,
         .out = "lower limit   : \nclass width : \nno number read for the class width\n",
         .outputs = {{"out.asc", text_header_out}}},
        {.name = "ncols_minus_one", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("-1 2 0 0 1 -9999", "")}}, .answers = "0\n10\n", .status = 2,
         .out = "unsupported grid size in in.asc: ncols -1, nrows 2\n", .outputs = {{"out.asc", ""}}},
        {.name = "ncols_beyond_32_bits", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2147483648 1 0 0 1 -9999", "")}}, .answers = "0\n10\n",
         .status = 2, .out = "unsupported grid size in in.asc: ncols 2147483648, nrows 1\n",
         .outputs = {{"out.asc", ""}}},
        {.name = "nrows_1e300", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("1 1e300 0 0 1 -9999", "")}}, .answers = "0\n10\n", .status = 2,
         .out = "unsupported grid size in in.asc: ncols 1, nrows 1e+300\n", .outputs = {{"out.asc", ""}}},
        {.name = "huge_row_in_a_tiny_file", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", text_grid("2000000000 1 0 0 1 -9999", "1 2\n")}}, .answers = "0\n10\n",
         .status = 5, .out = prompts + "error reading from in.asc in row 1 (2 values read)\n",
         .outputs = {{"out.asc", text_header("2000000000", "1", plain_rest)}}},
        {.name = "huge_binary_row_in_a_tiny_file", .args = {"in.dbl", "out.dbl", "-f:d"},
         .inputs = {{"in.dbl", binary(false, joined({2147483647, 5, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0}, {1, 2, 3}))}},
         .answers = "0\n10\n", .status = 5,
         .out = prompts + "error reading from in.dbl in row 1 (3 values read)\n",
         .outputs = {{"out.dbl", binary(false, {2147483647, 5, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0})}}},
    };
}

// What happens when the output cannot be opened or is the input itself: the error is shown with a
// prompt for another name, until a name opens, an empty line is given or the answers end. The last
// two stop the run with status 1. Opening the input for writing would empty it before its cells
// are read, so each case that leads back to it, by another spelling or by a link, checks the bytes
// of in.asc afterwards.
std::vector<Case> output_name_cases()
{
    // The folder missing does not exist where the program runs, and the case with the empty reply
    // lists it in .absent: a failed open must not leave the folder behind.
    const std::string retry = retry_prompt("missing/out.asc");
    // Longer than any fixed name buffer, in folders of 200-character names.
    const std::string folder(200, 'n');
    // Three folder names of 200 characters, three slashes and out.asc make 610 characters, while
    // each part stays below the usual limit of 255 for one name.
    const std::string long_path = folder + "/" + folder + "/" + folder + "/out.asc";
    // The lines after the accepted name are the lower limit and the class width, read from the
    // same standard input, so a reply must use up exactly its own line. With CR LF ends the \r
    // must not become part of the name, or last.asc would be created under another one. A name
    // that opens adds only \r\n to the output before the first question.
    return {
        {.name = "retry_then_good_name", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "good.asc\n0\n10\n", .out = retry + "\r\n" + run_out(2),
         .outputs = {{"good.asc", text_out}}},
        {.name = "retry_empty_reply", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "\n0\n10\n", .status = 1, .out = retry, .absent = {"missing"}},
        {.name = "retry_end_of_input", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .status = 1, .out = retry},
        {.name = "retry_twice_crlf_reply", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "missing/again.asc\r\nlast.asc\r\n0\r\n10\r\n",
         .out = retry + "\r\n" + retry_prompt("missing/again.asc") + "\r\n" + run_out(2),
         .outputs = {{"last.asc", text_out}}},
        {.name = "long_name_at_retry", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = long_path + "\n0\n10\n", .out = retry + "\r\n" + run_out(2),
         .outputs = {{long_path, text_out}},
         .setup = [long_path](const fs::path& dir) {
             // The program creates no folders for its output, so they must exist before the run.
             // long_path is captured by copy because the lambda runs after this function has
             // returned, when the local string is gone.
             fs::create_directories(dir / fs::path(long_path).parent_path());
         }},
        {.name = "long_input_name", .args = {long_path, "out.asc"}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"out.asc", text_out}},
         .setup = [long_path](const fs::path& dir) {
             // The input lies inside these folders, so they are made first and the file is written
             // here instead of through .inputs.
             fs::create_directories(dir / fs::path(long_path).parent_path());
             e2e::write_file(dir / long_path, text_in);
         }},
        {.name = "output_is_input", .args = {"in.asc", "in.asc"}, .inputs = {{"in.asc", text_in}}, .status = 1,
         .out = retry_prompt("in.asc"), .outputs = {{"in.asc", text_in}}},
        {.name = "output_is_input_spelt_otherwise", .args = {"in.asc", "./sub/../in.asc"},
         .inputs = {{"in.asc", text_in}}, .answers = "\n", .status = 1, .out = retry_prompt("./sub/../in.asc"),
         .outputs = {{"in.asc", text_in}},
         .setup = [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        {.name = "output_is_symbolic_link_to_input", .args = {"in.asc", "link.asc", "-f:d"},
         .inputs = {{"in.asc", text_in}}, .answers = "out.dbl\n0\n10\n",
         .out = retry_prompt("link.asc") + "\r\n" + run_out(2),
         .outputs = {{"in.asc", text_in}, {"out.dbl", grid_out("double")}},
         .setup = [](const fs::path& dir) { fs::create_symlink("in.asc", dir / "link.asc"); }},
        {.name = "output_is_hard_link_to_input", .args = {"in.asc", "hard.asc"}, .inputs = {{"in.asc", text_in}},
         .status = 1, .out = retry_prompt("hard.asc"), .outputs = {{"in.asc", text_in}, {"hard.asc", text_in}},
         .setup = [](const fs::path& dir) { fs::create_hard_link(dir / "in.asc", dir / "hard.asc"); }},
    };
}

std::vector<Case> binary_cases()
{
    const std::string single_grid = grid_in("single");
    const std::string double_grid = grid_in("double");
    // A 32-bit header whose slot 11 is +0 and slot 12 has the pattern C0C38780: its bytes 40-47
    // read as the 64-bit -9999, so it is taken for a double grid, whose 96-byte header it lacks.
    std::string looks_double = binary(true, {1, 1, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0});
    const unsigned char pattern[] = {0x80, 0x87, 0xC3, 0xC0};
    std::memcpy(looks_double.data() + 44, pattern, 4);
    // Another nodata is told by an exact size only: one cell more than the header says.
    std::string nodata_not_9999 = binary(false, {1, 1, 0, 0, 1, -9999.5, 0, 0, 0, 0, 0, 0, 1, 2});
    return {
        {.name = "double_header_cut", .args = {"in.dbl", "out.asc"},
         .inputs = {{"in.dbl", double_grid.substr(0, 95)}}, .answers = "0\n10\n", .status = 1,
         .out = "error reading fiel header from in.dbl\n", .outputs = {{"out.asc", ""}}},
        {.name = "double_row_cut", .args = {"in.dbl", "out.asc"},
         .inputs = {{"in.dbl", double_grid.substr(0, 96 + 8 * 4 + 7)}}, .answers = "0\n10\n", .status = 5,
         .out = prompts + ".error reading from in.dbl in row 2 (1 values read)\n",
         .outputs = {{"out.asc", text_header_out + "2\t1\t-9999\n"}}},
        {.name = "double_header_only", .args = {"in.dbl", "out.dbl", "-f:d"},
         .inputs = {{"in.dbl", double_grid.substr(0, 96)}}, .answers = "0\n10\n", .status = 5,
         .out = prompts + "error reading from in.dbl in row 1 (0 values read)\n",
         .outputs = {{"out.dbl", double_grid.substr(0, 96)}}},
        {.name = "single_header_cut", .args = {"in.flt", "out.asc"},
         .inputs = {{"in.flt", single_grid.substr(0, 30)}}, .answers = "0\n10\n", .status = 1,
         .out = "error reading fiel header from in.flt\n", .outputs = {{"out.asc", ""}}},
        {.name = "single_row_boundary", .args = {"in.flt", "out.flt", "-f:s"},
         .inputs = {{"in.flt", single_grid.substr(0, 48 + 12)}}, .answers = "0\n10\n", .status = 5,
         .out = prompts + ".error reading from in.flt in row 2 (0 values read)\n",
         .outputs = {{"out.flt", single_grid.substr(0, 48) + binary(true, {2, 1, -9999})}}},
        {.name = "single_taken_for_double", .args = {"in.flt", "out.asc"}, .inputs = {{"in.flt", looks_double}},
         .answers = "0\n10\n", .status = 1, .out = "error reading fiel header from in.flt\n",
         .outputs = {{"out.asc", ""}}},
        {.name = "double_nodata_not_9999", .args = {"in.dbl", "out.asc"}, .inputs = {{"in.dbl", nodata_not_9999}},
         .status = 98, .out = unrecognised("in.dbl"),
         .absent = {"out.asc"}},
        {.name = "single_to_double_widens_exactly", .args = {"in.flt", "out.dbl", "-f:d"},
         .inputs = {{"in.flt",
                     binary(true, {1, 1, 0.1, 5.741666666667, 0.008333333333, -9999, 0, 0, 0, 0, 0, 0, 0.1})}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.dbl", binary(false, {1, 1, double(0.1f), double(5.741666666667f), double(0.008333333333f),
                                                -9999, 1, 0, 0, 0, 0, -9999, 0})}}},
        // The class -9999 of -99990 is the nodata value itself: told, and not counted.
        {.name = "binary_nothing_counted", .args = {"in.asc", "out.dbl", "-f:d"},
         .inputs = {{"in.asc", text_grid("2 1 0 0 1 -9999", "-9999 -99990\n")}}, .answers = "0\n10\n",
         .out = run_out(1) + "warning: 1 cells of class -9999 in out.dbl equal the output's nodata value and read as "
                             "nodata; choose another with --nodata\n",
         .outputs = {{"out.dbl", binary(false, {2, 1, 0, 0, 1, -9999, 0, 0, 0, 0, -9999, -9999, -9999, -9999})}}},
        // A NaN nodata leaves only NaN and -inf out of the statistics (no value exceeds NaN + 1).
        {.name = "nan_nodata_counts_every_class", .args = {"in.asc", "out.dbl", "-f:d"},
         .inputs = {{"in.asc", text_grid("5 1 0 0 1 nan", "nan -99990 5 15 -inf\n")}}, .answers = "0\n10\n",
         .out = run_out(1),
         .outputs = {{"out.dbl", binary(false, {5, 1, 0, 0, 1, NAN, 3, -9999, 1, -9998, -9998.0 / 3,
                                                std::sqrt((99980002.0 - 9998.0 * 9998.0 / 3) / 2), NAN, -9999, 0, 1,
                                                -INFINITY})}}},
        {.name = "single_narrows_header_and_cells", .args = {"in.asc", "out.flt", "-f:s"},
         .inputs = {{"in.asc", text_grid("2 1 5.741666666667 1e39 0.1 -9999", "1e40 -1e400\n")}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.flt", binary(true, {2, 1, 5.741666666667, INFINITY, 0.1, -9999, 1, 1e40, 1e40, 1e40, 1e40,
                                               -9999, INFINITY, -INFINITY})}}},
        {.name = "double_plus_infinity_counted", .args = {"in.asc", "out.dbl", "-f:d"},
         .inputs = {{"in.asc", text_grid("3 1 0 0 1 -9999", "5 6 7\n")}}, .answers = "0\n0\n",
         .out = run_out(1),
         .outputs = {{"out.dbl", binary(false, {3, 1, 0, 0, 1, -9999, 3, INFINITY, INFINITY, INFINITY, INFINITY, 0,
                                                INFINITY, INFINITY, INFINITY})}}},
    };
}

// A header giving the centre of the lower-left cell: every output holds the corner, half a
// cell lower, so it stays where the input was.
std::vector<Case> cell_centre_cases()
{
    // The corner works out as 100.75 - 0.5 / 2 = 100.5 and -20 - 0.5 / 2 = -20.25, that of the
    // shared grid. The keywords are in mixed case and the lines end in CR LF, so the cases that
    // use this header cover both as well.
    const std::string centre_in = "ncols 3\r\nnrows 2\r\nXLLCENTER 100.75\r\nyllcenter -20\r\ncellsize 0.5\r\n"
                                  "NODATA_value -9999\r\n25 10 -9999\r\n-5 9.5 -10.5\r\n";
    // The three outputs are compared with the bytes expected for a corner input, so a centre
    // written as the corner, or a corner shifted twice, shows in each encoding. The last two cases
    // give a centre keyword beside a corner keyword for the same axis. They must be refused, since
    // the header then has two x values and no cell size.
    return {
        {.name = "centre_to_text", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", centre_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.asc", text_out}}},
        {.name = "centre_to_double", .args = {"in.asc", "out.dbl", "-f:d"}, .inputs = {{"in.asc", centre_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.dbl", grid_out("double")}}},
        {.name = "centre_to_single", .args = {"in.asc", "out.flt", "-f:s"}, .inputs = {{"in.asc", centre_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.flt", grid_out("single")}}},
        // With an unknown word a keyword is still read by name: a centre word in the cellsize's
        // place is a second x, and no cellsize is given.
        {.name = "centre_word_elsewhere_is_a_second_x", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\nxllcenter 0.5\nnodata -9999\n"
                               "25 10 -9999\n-5 9.5 -10.5\n"}},
         .answers = "0\n10\n", .status = 1, .out = "error reading fiel header from in.asc\n",
         .outputs = {{"out.asc", ""}}},
        // Every word a keyword: both xllcorner and xllcenter, and no cellsize, is no header.
        {.name = "centre_and_corner_keywords_both", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\nxllcenter 0.5\nyllcenter -9999\n"
                               "25 10 -9999\n-5 9.5 -10.5\n"}},
         .answers = "0\n10\n", .status = 1, .out = "error reading fiel header from in.asc\n",
         .outputs = {{"out.asc", ""}}},
    };
}

// The header dialects that other programs write, each a small fixture of the shared grid's
// cells: read by keyword in any case and order, without a nodata line, with dx and dy; six
// pairs with unknown words, each in the place no keyword names; and the headers that are refused.
std::vector<Case> header_dialect_cases()
{
    // Added after each header of the table, so the rows hold headers only and the accepted ones
    // lead to the same classes.
    const std::string cells = "25 10 -9999\n-5 9.5 -10.5\n";
    const std::string header_error = "error reading fiel header from in.asc\n";
    // Written when the cells are not square: dx and dy take the place of the cellsize line. The
    // classes are those of the shared grid, since the class of a cell does not depend on its size.
    const std::string oblong_out = "ncols\t3\nnrows\t2\nxllcorner\t100.5\nyllcorner\t-20.25\ndx\t0.5\ndy\t0.25\n"
                                   "nodata_value\t-9999\n2\t1\t-9999\n-1\t0\t-2\n";
    // Ends with the cells, which the table takes off again with substr because the loop below adds
    // them to each header; left on, they would be in the file twice.
    const std::string oblong_in = "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ndx 0.5\ndy 0.25\n"
                                  "NODATA_value -9999\n" + cells;
    // name, header, output option, status, standard output, output bytes (text as Linux writes it)
    const struct { const char* name; std::string header; const char* option; int status; std::string out;
                   // Empty bytes still expect out.grd to exist: the output is opened before the
                   // header is read and before unequal cell sides are refused for a binary grid
                   // with status 7, and nothing is written to it. In the rows with dx and dy, each
                   // centre moves by its own side: 100.75 - 0.5 / 2 = 100.5 and -20.125 - 0.25 / 2
                   // = -20.25. Beside an unknown word, five or seven pairs are refused, and so is
                   // an unknown word in a place that a keyword has already filled.
                   std::string bytes; } rows[] = {
        {"capitals", "NCOLS 3\nNROWS 2\nXLLCORNER 100.5\nYLLCORNER -20.25\nCELLSIZE 0.5\n"
                     "NODATA_VALUE -9999\n", "-f:t", 0,
         run_out(2), text_out},
        {"mixed_case", "Ncols 3\nNRows 2\nXllCorner 100.5\nyllCorner -20.25\nCellSize 0.5\n"
                       "NoData_Value -9999\n", "-f:t", 0,
         run_out(2), text_out},
        {"keyword_order", "nrows 2\nxllcorner 100.5\nyllcorner -20.25\nncols 3\ncellsize 0.5\nNODATA_value -9999\n",
         "-f:t", 0, run_out(2), text_out},
        {"one_line_tabs_crlf", "NCOLS\t3  NROWS\t2\t XLLCORNER 100.5\r\nYLLCORNER\t\t-20.25 \r\n\r\nCELLSIZE 0.5\r\n"
                               "NODATA_VALUE   -9999\r\n", "-f:t", 0, run_out(2), text_out},
        // no nodata line: the default -9999, written by every output
        {"no_nodata_line", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n", "-f:t", 0, run_out(2),
         text_out},
        {"no_nodata_line_to_double", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n", "-f:d", 0,
         run_out(2), grid_out("double")},
        {"no_nodata_line_to_single", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n", "-f:s", 0,
         run_out(2), grid_out("single")},
        // dx and dy: equal is the cellsize; unequal write dx and dy, and no binary grid holds them
        {"dx_dy_equal", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ndx 0.5\ndy 0.5\nNODATA_value -9999\n",
         "-f:t", 0, run_out(2), text_out},
        {"dx_dy_equal_to_double", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\nDY 0.5\nDX 0.5\n", "-f:d", 0,
         run_out(2), grid_out("double")},
        {"dx_dy_unequal", oblong_in.substr(0, oblong_in.size() - cells.size()), "-f:t", 0, run_out(2), oblong_out},
        {"dx_dy_unequal_to_double", oblong_in.substr(0, oblong_in.size() - cells.size()), "-f:d", 7,
         "the double grid out.grd cannot hold cells of dx 0.5 and dy 0.25\n", ""},
        {"dx_dy_unequal_to_single", oblong_in.substr(0, oblong_in.size() - cells.size()), "-f:s", 7,
         "the single grid out.grd cannot hold cells of dx 0.5 and dy 0.25\n", ""},
        // centres move by half of their own side
        {"centres_with_dx_dy", "ncols 3\nnrows 2\nxllcenter 100.75\nyllcenter -20.125\ndx 0.5\ndy 0.25\n"
                               "NODATA_value -9999\n", "-f:t", 0, run_out(2), oblong_out},
        {"centres_with_equal_dx_dy", "ncols 3\nnrows 2\nXLLCENTER 100.75\nYLLCENTER -20\nDX 0.5\nDY 0.5\n"
                                     "NODATA_value -9999\n", "-f:d", 0, run_out(2), grid_out("double")},
        {"corner_and_centre_mixed", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcenter -20\ncellsize 0.5\n"
                                    "NODATA_value -9999\n", "-f:t", 0, run_out(2), text_out},
        // a cellsize counts over dx and dy
        {"cellsize_with_dx_dy", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\ndx 1\ndy 2\n"
                                "NODATA_value -9999\n", "-f:t", 0, run_out(2), text_out},
        // an unknown word: six pairs by position
        {"unknown_word_six_pairs", "ncols 3\nnrows 2\nxll 100.5\nyll -20.25\ncs 0.5\nNODATA -9999\n", "-f:t", 0,
         run_out(2), text_out},
        // ... where keywords name the slot, every keyword by name wherever it stands: never
        // transposed
        {"nrows_first_unknown_nodata", "NROWS 2\nNCOLS 3\nXLLCORNER 100.5\nYLLCORNER -20.25\nCELLSIZE 0.5\n"
                                       "NODATA -9999\n", "-f:t", 0, run_out(2), text_out},
        {"y_before_x_unknown_nodata", "ncols 3\nnrows 2\nyllcorner -20.25\nxllcorner 100.5\ncellsize 0.5\n"
                                      "nodata -9999\n", "-f:d", 0, run_out(2), grid_out("double")},
        {"keywords_moved_unknown_in_its_place", "ncols 3\nnrows 2\ncellsize 0.5\nxllcorner 100.5\n"
                                                "yllcorner -20.25\nnd -9999\n", "-f:t", 0, run_out(2), text_out},
        {"unknown_nrows_with_dx_dy", "ncols 3\nrows 2\nxllcorner 100.5\nyllcorner -20.25\ndx 0.5\ndy 0.25\n",
         "-f:t", 0, run_out(2), oblong_out},
        {"centres_in_their_places_unknown_nodata", "NCOLS 3\nNROWS 2\nXLLCENTER 100.75\nYLLCENTER -20\n"
                                                   "CELLSIZE 0.5\nNODATA -9999\n", "-f:t", 0, run_out(2), text_out},
        // refused with the header error
        {"unknown_word_where_a_keyword_names_its_slot", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\n"
                                                        "nodata_value -9999\ncs 0.5\n", "-f:t", 1, header_error, ""},
        {"unknown_word_where_a_centre_names_its_slot", "ncols 3\nnrows 2\nyllcenter -20\nxll 100.5\n"
                                                       "cellsize 0.5\nnd -9999\n", "-f:t", 1, header_error, ""},
        {"dx_alone_among_unknown_words", "ncols 3\nnrows 2\nxll 100.5\nyll -20.25\ndx 0.5\nnd -9999\n", "-f:t", 1,
         header_error, ""},
        {"duplicate_keyword", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\nNROWS 2\n", "-f:t", 1,
         header_error, ""},
        {"missing_keyword", "ncols 3\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\nNODATA_value -9999\n", "-f:t",
         1, header_error, ""},
        {"dx_without_dy", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ndx 0.5\nNODATA_value -9999\n", "-f:t",
         1, header_error, ""},
        {"keyword_without_number", "ncols 3\nnrows 2\nxllcorner\nyllcorner -20.25\ncellsize 0.5\nNODATA_value -9999\n",
         "-f:t", 1, header_error, ""},
        {"unknown_word_five_pairs", "ncols 3\nnrows 2\nxll 100.5\nyllcorner -20.25\ncellsize 0.5\n", "-f:t", 1,
         header_error, ""},
        {"unknown_word_seven_pairs", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n"
                                     "NODATA_value -9999\nbyteorder 1\n", "-f:t", 1, header_error, ""},
        {"decimal_comma", "ncols 3\nnrows 2\nxllcorner 100,5\nyllcorner -20,25\ncellsize 0,5\nNODATA_value -9999\n",
         "-f:t", 1, header_error, ""},
        {"comment_line_in_header", "ncols 3\nnrows 2\n# written by a model\nxllcorner 100.5\nyllcorner -20.25\n"
                                   "cellsize 0.5\nNODATA_value -9999\n", "-f:t", 1, header_error, ""},
        {"comment_line_after_header", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n"
                                      "NODATA_value -9999\n# cells follow\n", "-f:t", 1, header_error, ""},
    };
    // The table covers the runs that share file names, cells and answers; the cases added after
    // the loop need cells or expected files of their own. Among those, null is the lowest 64-bit
    // value, about -1.798e308, and divided by the width 10 it gives the class -1.797e307 that the
    // case expects.
    std::vector<Case> cases;
    for (const auto& row : rows) {
        // Every row writes to out.grd, as the encoding comes from the option and not from the file
        // name. The answers are piped for refused headers as well, but those runs stop before the
        // questions, so their expected output is the error line alone.
        cases.push_back({.name = row.name, .args = {"in.asc", "out.grd", row.option},
                         .inputs = {{"in.asc", row.header + cells}}, .answers = "0\n10\n", .status = row.status,
                         .out = row.out, .outputs = {{"out.grd", row.bytes}}});
    }
    // A 1 x 1 grid without a nodata line: its one cell is a cell, not the sixth header word.
    cases.push_back({.name = "no_nodata_line_one_cell", .args = {"in.asc", "out.asc"},
                     .inputs = {{"in.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n"}},
                     .answers = "0\n10\n", .out = run_out(1),
                     .outputs = {{"out.asc", text_header("1", "1", plain_rest + "0\n")}}});
    // A cell "null", as some programs write one without data, is read as GDAL reads it: the
    // lowest 64-bit value, classified as any value.
    cases.push_back({.name = "null_cells", .args = {"in.asc", "out.asc"},
                     .inputs = {{"in.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnull 5\n"}},
                     .answers = "0\n10\n", .out = run_out(1),
                     .outputs = {{"out.asc", text_header("2", "1", plain_rest + "-1.7976931348623158e+307\t0\n")}}});
    // Text after the last cell is ignored; a decimal comma in a cell stops its row there (9,5
    // is read as far as 9).
    cases.push_back({.name = "trailing_text", .args = {"in.asc", "out.asc"},
                     .inputs = {{"in.asc", text_in + "PROJECTION UTM\nNOTES written by a model\n"}},
                     .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.asc", text_out}}});
    // Row 2 gives -5 and 9; the next value would start at the comma and cannot be read, hence two
    // values and status 5. Row 1 is in the output by then. The decimal comma in the table stands
    // in the header instead, so that run leaves nothing in its output.
    cases.push_back({.name = "decimal_comma_in_a_cell", .args = {"in.asc", "out.asc"},
                     .inputs = {{"in.asc", text_header_in() + "25 10 -9999\n-5 9,5 -10,5\n"}},
                     .answers = "0\n10\n", .status = 5,
                     .out = prompts + ".error reading from in.asc in row 2 (2 values read)\n",
                     .outputs = {{"out.asc", text_header_out + "2\t1\t-9999\n"}}});
    // Here the comment comes before the first keyword, so the file is not recognised at all:
    // status 98 and no output file. A comment further down in the header, as in the table, is met
    // only after the output is open and gives status 1 with an empty file.
    cases.push_back({.name = "comment_line_first", .args = {"in.asc", "out.asc"},
                     .inputs = {{"in.asc", "# grid\n" + text_in}}, .status = 98,
                     .out = unrecognised("in.asc"),
                     .absent = {"out.asc"}});
    return cases;
}

// The coordinate system in the input's .prj is copied beside every output that is a regular
// file, under the output's name; never over the input's own .prj.
std::vector<Case> projection_cases()
{
    // The copy is expected byte for byte: this text ends in CR LF, so a copy that changed line
    // ends would not match.
    const std::string prj = "PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\"]]\r\n";
    std::vector<Case> cases;
    const char* options[] = {"-f:t", "-f:s", "-f:d"};
    const char* encodings[] = {"text", "single", "double"};
    // One case for each output encoding, since text and binary outputs must both get the file.
    // classes.prj starts with other content, so the case passes only if the copy replaces what an
    // earlier run left there.
    for (int i = 0; i < 3; ++i) {
        cases.push_back({.name = std::string("prj_beside_") + encodings[i] + "_output",
                         .args = {"dem.asc", "classes.grd", options[i]},
                         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}, {"classes.prj", "an older one"}},
                         .answers = "0\n10\n", .out = run_out(2),
                         .outputs = {{"classes.grd", grid_out(encodings[i])}, {"classes.prj", prj}, {"dem.prj", prj}}});
    }
    // The other cases are the edges of the naming rule: the .prj name is the grid's name with its
    // extension replaced, or with .prj added if it has none. Where the output's .prj is itself a
    // file of the run, be it the input, the output or the input's .prj, it is neither overwritten
    // nor removed, however the path is spelt. A run that fails copies nothing. In the last case a
    // folder stands in the way of classes.prj; the grid is complete by then, so the error follows
    // the dots, with status 4.
    return {
        cases[0], cases[1], cases[2],
        {.name = "prj_from_a_binary_input", .args = {"dem.dbl", "out/classes.asc"},
         .inputs = {{"dem.dbl", grid_in("double")}, {"dem.prj", prj}}, .answers = "0\n10\n",
         .out = run_out(2), .outputs = {{"out/classes.asc", grid_out("text")}, {"out/classes.prj", prj}},
         .setup = [](const fs::path& dir) { fs::create_directories(dir / "out"); }},
        {.name = "prj_of_a_name_without_extension", .args = {"dem", "classes"},
         .inputs = {{"dem", text_in}, {"dem.prj", prj}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"classes", grid_out("text")}, {"classes.prj", prj}}},
        // output and input share a stem: the input's .prj is the output's, and stays as it is
        {.name = "prj_shared_stem", .args = {"dem.asc", "dem.dbl", "-f:d"},
         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"dem.dbl", grid_out("double")}, {"dem.prj", prj}, {"dem.asc", text_in}}},
        {.name = "prj_shared_stem_spelt_otherwise", .args = {"dem.asc", "./sub/../dem.flt", "-f:s"},
         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"dem.flt", grid_out("single")}, {"dem.prj", prj}},
         .setup = [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        // beside the name typed at the retry prompt
        {.name = "prj_beside_the_retried_name", .args = {"dem.asc", "missing/classes.asc"},
         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "good.asc\n0\n10\n",
         .out = retry_prompt("missing/classes.asc") + "\r\n" + run_out(2),
         .outputs = {{"good.asc", grid_out("text")}, {"good.prj", prj}}, .absent = {"missing"}},
        {.name = "no_prj_no_copy", .args = {"dem.asc", "classes.asc"}, .inputs = {{"dem.asc", text_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"classes.asc", grid_out("text")}},
         .absent = {"classes.prj"}},
        // Without a .prj of the input, an older one beside the output would place it wrongly.
        {.name = "no_prj_old_one_removed", .args = {"dem.asc", "classes.dbl", "-f:d"},
         .inputs = {{"dem.asc", text_in}, {"classes.prj", prj}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"classes.dbl", grid_out("double")}}, .absent = {"classes.prj"}},
        // ... but never the input itself, when it has the name of the output's .prj
        {.name = "no_prj_input_named_as_the_outputs_prj", .args = {"dem.prj", "dem.asc"},
         .inputs = {{"dem.prj", text_in}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"dem.asc", grid_out("text")}, {"dem.prj", text_in}}},
        // A grid named as a .prj is its own .prj name, and a .prj linked to the grid is the grid:
        // neither is a coordinate system to copy, so the input has none.
        {.name = "input_named_prj_is_no_prj", .args = {"dem.prj", "classes.asc"},
         .inputs = {{"dem.prj", text_in}, {"classes.prj", prj}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"classes.asc", grid_out("text")}, {"dem.prj", text_in}}, .absent = {"classes.prj"}},
        {.name = "input_prj_linked_to_the_input", .args = {"dem.asc", "classes.dbl", "-f:d"},
         .inputs = {{"dem.asc", text_in}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"classes.dbl", grid_out("double")}, {"dem.asc", text_in}}, .absent = {"classes.prj"},
         .setup = [](const fs::path& dir) { fs::create_hard_link(dir / "dem.asc", dir / "dem.prj"); }},
        // An output named as a .prj: its own .prj is itself, and the grid stays the grid.
        {.name = "output_named_prj_stays_the_grid", .args = {"dem.asc", "classes.prj"},
         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"classes.prj", grid_out("text")}, {"dem.prj", prj}}},
        {.name = "output_named_prj_without_input_prj", .args = {"dem.asc", "classes.prj", "-f:d"},
         .inputs = {{"dem.asc", text_in}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"classes.prj", grid_out("double")}}},
        {.name = "failed_run_no_copy", .args = {"dem.asc", "classes.asc"},
         .inputs = {{"dem.asc", "ncols 3\nnrows x\n"}, {"dem.prj", prj}}, .answers = "0\n10\n", .status = 1,
         .out = "error reading fiel header from dem.asc\n", .outputs = {{"classes.asc", ""}},
         .absent = {"classes.prj"}},
        {.name = "prj_cannot_be_written", .args = {"dem.asc", "classes.asc"},
         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "0\n10\n", .status = 4,
         .out = run_out(2) + "error writing into classes.prj \n",
         .outputs = {{"classes.asc", grid_out("text")}, {"dem.prj", prj}},
         .setup = [](const fs::path& dir) { fs::create_directories(dir / "classes.prj"); }},
    };
}

// The two answers as options: the same output as the piped answers, no questions, nothing read
// from standard input (the answers piped here would give other classes), the progress dots.
std::vector<Case> answer_option_cases()
{
    const std::string dots = "..\n";
    const Files text_input = {{"in.asc", text_in}};
    const std::string other_answers = "5\n5\n";
    const auto given = [&](const std::string& name, std::vector<std::string> options, const std::string& encoding) {
        std::vector<std::string> args = {"in.asc", "out.grd"};
        args.insert(args.end(), options.begin(), options.end());
        return Case{.name = name, .args = args, .inputs = text_input, .answers = other_answers, .out = dots,
                    .outputs = {{"out.grd", grid_out(encoding)}}};
    };
    const auto refused = [&](const std::string& name, std::vector<std::string> options, const std::string& out) {
        std::vector<std::string> args = {"in.asc", "out.grd"};
        args.insert(args.end(), options.begin(), options.end());
        return Case{.name = name, .args = args, .inputs = text_input, .answers = "0\n10\n", .status = 1, .out = out,
                    .outputs = text_input, .absent = {"out.grd"}};
    };
    return {
        given("long_options", {"--lower-limit", "0", "--class-width", "10"}, "text"),
        given("equals_form", {"--lower-limit=0", "--class-width=10"}, "text"),
        given("short_forms", {"-l", "0", "-w", "10"}, "text"),
        given("width_first", {"-w", "10", "--lower-limit=0"}, "text"),
        given("format_third", {"-f:d", "--lower-limit", "0", "-w", "10"}, "double"),
        given("format_among_options", {"--lower-limit", "0", "-f:s", "--class-width=10"}, "single"),
        given("format_last", {"-l", "0", "-w", "10", "-f:d"}, "double"),
        given("format_third_by_its_old_rule", {"x-f:d", "-l", "0", "-w", "10"}, "double"),
        given("number_forms_of_the_answers", {"-l", "-0x0p0", "-w", "1e1"}, "text"),
        // negative values are values, not options
        {.name = "negative_values", .args = {"in.asc", "out.asc", "-l", "-5", "-w", "-10"}, .inputs = text_input,
         .out = dots, .outputs = {{"out.asc", text_header_out + "-3\t-2\t-9999\n-0\t-2\t0\n"}}},
        // checked before anything is opened: no output file
        refused("lower_limit_not_a_number", {"-l", "1,5", "-w", "10"}, "not a number for the lower limit: 1,5\n"),
        refused("class_width_not_a_number", {"--lower-limit=0", "--class-width=10m"},
                "not a number for the class width: 10m\n"),
        refused("empty_value", {"--lower-limit=", "--class-width=10"}, "not a number for the lower limit: \n"),
        refused("value_shown_as_answers_are", {"-l", "0", "-w", std::string(1, '\x01').append(70, '9')},
                std::string("not a number for the class width: ?").append(63, '9').append("...\n")),
        // one without the other, an argument that is no option, an option twice or without its value
        refused("lower_limit_alone", {"--lower-limit", "0"}, usage),
        refused("class_width_alone", {"-f:d", "--class-width=10"}, usage),
        refused("unknown_argument", {"-l", "0", "-w", "10", "extra"}, usage),
        refused("unknown_argument_third", {"extra", "-l", "0", "-w", "10"}, usage),
        refused("unknown_option", {"-l", "0", "-w", "10", "--lower"}, "gridbin: unknown option --lower\n" + usage),
        refused("format_twice", {"-f:d", "-l", "0", "-w", "10", "-f:s"}, usage),
        refused("lower_limit_twice", {"-l", "0", "-w", "10", "--lower-limit=1"}, usage),
        refused("value_missing", {"-w", "10", "-l"}, usage),
        refused("bad_value_and_half_given", {"-l", "x"}, usage),
        // the output cannot be opened: its error line and status 1 at once, no question; the
        // piped lines are not taken for a name
        {.name = "output_cannot_be_opened", .args = {"in.asc", "missing/out.asc", "-l", "0", "-w", "10"},
         .inputs = text_input, .answers = "good.asc\n0\n10\n", .status = 1,
         .out = "error opening output grid missing/out.asc \r\n", .absent = {"missing", "good.asc"}},
        {.name = "output_is_the_input", .args = {"in.dbl", "./in.dbl", "-l", "0", "-w", "10", "-f:d"},
         .inputs = {{"in.dbl", grid_in("double")}}, .answers = "good.asc\n0\n10\n", .status = 1,
         .out = "error opening output grid ./in.dbl \r\n", .outputs = {{"in.dbl", grid_in("double")}},
         .absent = {"good.asc"}},
        // the other failures as without the options, after no prompt
        {.name = "missing_input", .args = {"none.asc", "out.asc", "-l", "0", "-w", "10"}, .status = 98,
         .out = "could not open input file none.asc\n", .absent = {"out.asc"}},
        {.name = "row_cut", .args = {"in.asc", "out.asc", "-l", "0", "-w", "10"},
         .inputs = {{"in.asc", text_header_in() + "25 10 -9999\n-5 9.5\n"}}, .status = 5,
         .out = ".error reading from in.asc in row 2 (2 values read)\n",
         .outputs = {{"out.asc", text_header_out + "2\t1\t-9999\n"}}},
        // without the options, the arguments after the third are ignored
        {.name = "without_options_the_rest_ignored", .args = {"in.asc", "out.grd", "-f:d", "extra", "-f:s"},
         .inputs = text_input, .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", grid_out("double")}}},
        {.name = "without_options_a_later_format_ignored", .args = {"in.asc", "out.grd", "extra", "-f:d"},
         .inputs = text_input, .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", grid_out("text")}}},
    };
}

// The line a run ends with when `count` classes equal the output's nodata value.
std::string nodata_warning(int count, const std::string& value, const std::string& output)
{
    return "warning: " + std::to_string(count) + " cells of class " + value + " in " + output +
           " equal the output's nodata value and read as nodata; choose another with --nodata\n";
}

// The statistics by the output's nodata value, and --nodata. Each grid of one row is classified
// with lower limit 0 and width 1 (the class of a cell is its floor) and holds, for the nodata
// value N: N itself (a nodata cell), a cell whose class is N (told in the warning, not
// counted), classes below and above N (counted, but at or below -9998 with -9999), and -inf
// (never counted). Header slots 7-12: count, min, max, sum, mean, sample deviation.
std::vector<Case> output_nodata_cases()
{
    const auto by_nodata = [](const std::string& name, const std::string& nodata, const std::string& cells,
                              const std::vector<double>& header, const std::vector<double>& classes,
                              const std::string& warning) {
        return Case{.name = name, .args = {"in.asc", "out.dbl", "-f:d", "-l", "0", "-w", "1"},
                    .inputs = {{"in.asc", text_grid("6 1 0 0 1 " + nodata, cells + "\n")}}, .out = ".\n" + warning,
                    .outputs = {{"out.dbl", binary(false, joined(header, classes))}}};
    };
    const Files text_input = {{"in.asc", text_in}};
    // text_in's classes for lower limit 0 and width 10: 2 1 nodata / -1 0 -2.
    const auto given = [&](const std::string& name, std::vector<std::string> options, const std::string& output,
                           const std::string& bytes, const std::string& out) {
        std::vector<std::string> args = {"in.asc", output, "-l", "0", "-w", "10"};
        args.insert(args.end(), options.begin(), options.end());
        return Case{.name = name, .args = args, .inputs = text_input, .out = out, .outputs = {{output, bytes}}};
    };
    const auto refused = [&](const std::string& name, std::vector<std::string> options, const std::string& out) {
        std::vector<std::string> args = {"in.asc", "out.asc"};
        args.insert(args.end(), options.begin(), options.end());
        return Case{.name = name, .args = args, .inputs = text_input, .answers = "0\n10\n", .status = 1,
                    .out = out, .outputs = text_input, .absent = {"out.asc"}};
    };
    const std::string text_header_0 =
        "ncols\t3\nnrows\t2\nxllcorner\t100.5\nyllcorner\t-20.25\ncellsize\t0.5\nnodata_value\t0\n";
    const auto header_with = [](double nodata, std::vector<double> statistics) {
        return joined({3, 2, 100.5, -20.25, 0.5, nodata}, statistics);
    };
    const std::vector<double> five_counted = {5, -2, 2, 0, 0, std::sqrt(2.5)};
    return {
        // nodata 0: -1, 1 and 5 counted
        by_nodata("statistics_nodata_0", "0", "0 0.5 -1 1 5 -inf", {6, 1, 0, 0, 1, 0, 3, -1, 5, 5, 5.0 / 3,
                  std::sqrt((27 - 25.0 / 3) / 2)}, {0, 0, -1, 1, 5, -INFINITY}, nodata_warning(1, "0", "out.dbl")),
        // nodata -1: -2, 0 and 5 counted
        by_nodata("statistics_nodata_minus_1", "-1", "-1 -0.5 -2 0 5 -inf",
                  {6, 1, 0, 0, 1, -1, 3, -2, 5, 3, 1, std::sqrt(13.0)}, {-1, -1, -2, 0, 5, -INFINITY},
                  nodata_warning(1, "-1", "out.dbl")),
        // nodata -32768: -32769, -32767 and 5 counted
        by_nodata("statistics_nodata_minus_32768", "-32768", "-32768 -32767.5 -32769 -32767 5 -inf",
                  {6, 1, 0, 0, 1, -32768, 3, -32769, 5, -65531, -65531.0 / 3,
                   std::sqrt((2147483675 - 65531.0 * 65531 / 3) / 2)},
                  {-32768, -32768, -32769, -32767, 5, -INFINITY}, nodata_warning(1, "-32768", "out.dbl")),
        // nodata -9999: -10000 and -9998 are at or below -9998, only 5 is counted
        by_nodata("statistics_nodata_minus_9999", "-9999", "-9999 -9998.5 -10000 -9998 5 -inf",
                  {6, 1, 0, 0, 1, -9999, 1, 5, 5, 5, 5, -9999}, {-9999, -9999, -10000, -9998, 5, -INFINITY},
                  nodata_warning(1, "-9999", "out.dbl")),
        // nodata NaN: a NaN cell is no nodata cell (NaN equals nothing) and its class NaN is not
        // counted; -1, -9999, -9998 and 5 are; no class equals NaN, so no warning
        by_nodata("statistics_nodata_nan", "nan", "nan -0.5 -9999 -9998 5 -inf",
                  {6, 1, 0, 0, 1, NAN, 4, -9999, 5, -19993, -19993.0 / 4,
                   std::sqrt((199940031 - 19993.0 * 19993 / 4) / 3)},
                  {NAN, -1, -9999, -9998, 5, -INFINITY}, ""),
        // The same in a single header, narrowed.
        {.name = "statistics_nodata_0_single", .args = {"in.asc", "out.flt", "-f:s", "-l", "0", "-w", "1"},
         .inputs = {{"in.asc", text_grid("6 1 0 0 1 0", "0 0.5 -1 1 5 -inf\n")}},
         .out = ".\n" + nodata_warning(1, "0", "out.flt"),
         .outputs = {{"out.flt", binary(true, {6, 1, 0, 0, 1, 0, 3, -1, 5, 5, 5.0 / 3, std::sqrt((27 - 25.0 / 3) / 2),
                                               0, 0, -1, 1, 5, -INFINITY})}}},
        // Classes 0, 1 and 19 with nodata 0: the class 0 of 0.5 is the nodata value (told, not
        // counted), 1 and 19 are counted. Given another nodata, all three are.
        {.name = "classes_0_1_19_with_nodata_0", .args = {"in.asc", "out.dbl", "-f:d"},
         .inputs = {{"in.asc", text_grid("4 1 0 0 1 0", "0 0.5 1 19\n")}}, .answers = "0\n1\n",
         .out = run_out(1) + nodata_warning(1, "0", "out.dbl"),
         .outputs = {{"out.dbl", binary(false, {4, 1, 0, 0, 1, 0, 2, 1, 19, 20, 10, -9999, 0, 0, 1, 19})}}},
        {.name = "classes_0_1_19_with_nodata_9999_given", .args = {"in.asc", "out.dbl", "-f:d", "--nodata", "-9999"},
         .inputs = {{"in.asc", text_grid("4 1 0 0 1 0", "0 0.5 1 19\n")}}, .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.dbl", binary(false, {4, 1, 0, 0, 1, -9999, 3, 0, 19, 20, 20.0 / 3,
                                                std::sqrt((362 - 400.0 / 3) / 2), -9999, 0, 1, 19})}}},
        // --nodata on every encoding: the header's nodata, the nodata cells, the statistics
        {.name = "nodata_given_text_with_answers", .args = {"in.asc", "out.asc", "--nodata", "0"},
         .inputs = text_input, .answers = "0\n10\n", .out = run_out(2) + nodata_warning(1, "0", "out.asc"),
         .outputs = {{"out.asc", text_header_0 + "2\t1\t0\n-1\t0\t-2\n"}}},
        given("nodata_given_double", {"-f:d", "--nodata=-1"}, "out.dbl",
              binary(false, joined(header_with(-1, {4, -2, 2, 1, 0.25, std::sqrt(8.75 / 3)}), {2, 1, -1, -1, 0, -2})),
              "..\n" + nodata_warning(1, "-1", "out.dbl")),
        given("nodata_given_single_gdal_spelling", {"-a_nodata", "99", "-f:s"}, "out.flt",
              binary(true, joined(header_with(99, five_counted), {2, 1, 99, -1, 0, -2})), "..\n"),
        given("nodata_given_nan", {"--nodata", "nan", "-f:d"}, "out.dbl",
              binary(false, joined(header_with(NAN, five_counted), {2, 1, NAN, -1, 0, -2})), "..\n"),
        given("nodata_given_same_as_input", {"-f:d", "--nodata", "-9999"}, "out.dbl", grid_out("double"), "..\n"),
        // the NaN cells of a NaN nodata are its nodata cells: given another nodata, they take it
        {.name = "nodata_given_for_nan_cells", .args = {"in.asc", "out.asc", "-l", "0", "-w", "1", "--nodata", "-9999"},
         .inputs = {{"in.asc", text_grid("4 1 0 0 1 nan", "nan -nan 5 -9998.5\n")}},
         .out = ".\n" + nodata_warning(1, "-9999", "out.asc"),
         .outputs = {{"out.asc", "ncols\t4\nnrows\t1\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n"
                                 "-9999\t-9999\t5\t-9999\n"}}},
        // read as the answers are, before any file is opened; given once at most
        refused("nodata_not_a_number", {"-l", "0", "-w", "10", "--nodata", "none"},
                "not a number for the nodata value: none\n"),
        refused("nodata_empty", {"--nodata="}, "not a number for the nodata value: \n"),
        refused("nodata_twice", {"--nodata", "0", "-a_nodata", "0"}, usage),
        refused("nodata_without_value", {"-l", "0", "-w", "10", "--nodata"}, usage),
        refused("gdal_spelling_takes_no_equals", {"-l", "0", "-w", "10", "-a_nodata=0"}, usage),
    };
}

#ifndef _WIN32
std::vector<Case> full_disk_cases()
{
    return {
        {.name = "text_to_full_disk", .args = {"in.asc", "/dev/full"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n10\n", .status = 4, .out = "error writing into /dev/full \n"},
        {.name = "double_to_full_disk", .args = {"in.asc", "/dev/full", "-f:d"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n10\n", .status = 6,
         .out = "error writing into /dev/full \n" + prompts + "error writing row 1 in /dev/full\n"},
        // A short single header is reported as a double one is.
        {.name = "single_to_full_disk", .args = {"in.asc", "/dev/full", "-f:s"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n10\n", .status = 6,
         .out = "error writing into /dev/full \n" + prompts + "error writing row 1, col 1 in /dev/full\n"},
        // not a regular file: no sidecar beside it
        {.name = "prj_not_for_a_device", .args = {"dem.asc", "/dev/null", "-f:d"},
         .inputs = {{"dem.asc", text_in}, {"dem.prj", "GEOGCS[]"}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"dem.prj", "GEOGCS[]"}}, .absent = {"/dev/null.prj"}},
        {.name = "single_no_rows_to_full_disk", .args = {"in.asc", "/dev/full", "-f:s"},
         .inputs = {{"in.asc", text_grid("3 0 0 0 1 -9999", "")}}, .answers = "0\n10\n", .status = 4,
         .out = "error writing into /dev/full \n" + run_out(0) + "error writing into /dev/full \n"},
    };
}
#endif

}  // namespace

// One body for all the tables above: each case becomes a test of its own, so a failing one does
// not hide those after it. A new case needs no more than its entry in a table, but a new function
// returning cases runs only once it has an instantiation below.
TEST_P(EndToEnd, StatusOutputAndFiles)
{
    check(GetParam(), "");
}

INSTANTIATE_TEST_SUITE_P(EncodingPairs, EndToEnd, ::testing::ValuesIn(encoding_pairs()), case_name);
INSTANTIATE_TEST_SUITE_P(CommandLine, EndToEnd, ::testing::ValuesIn(command_line_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(TextGrids, EndToEnd, ::testing::ValuesIn(text_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Failures, EndToEnd, ::testing::ValuesIn(failure_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(OutputNames, EndToEnd, ::testing::ValuesIn(output_name_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(BinaryGrids, EndToEnd, ::testing::ValuesIn(binary_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(CellCentres, EndToEnd, ::testing::ValuesIn(cell_centre_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(FileNames, EndToEnd, ::testing::ValuesIn(file_name_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(HeaderDialects, EndToEnd, ::testing::ValuesIn(header_dialect_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Projection, EndToEnd, ::testing::ValuesIn(projection_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(AnswersAsOptions, EndToEnd, ::testing::ValuesIn(answer_option_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(OutputNodata, EndToEnd, ::testing::ValuesIn(output_nodata_cases()), case_name);
#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(FullDisk, EndToEnd, ::testing::ValuesIn(full_disk_cases()), case_name);
#endif

namespace {

// Runs a grid of 95 columns and 90 rows through the program, with many digits in its header and a
// nodata other than -9999. The run works on a copy in a directory of its own, so the bundled file
// stays out of its reach and the command line needs only plain names.
TEST(EndToEndExample, ClassifiesTheBundledElevationModel)
{
    const fs::path dir = e2e::fresh_dir("example_elev_lux");
    fs::copy_file(fs::path(GRIDBIN_EXAMPLES_DIR) / "elev_lux.asc", dir / "elev_lux.asc");
    const e2e::Outcome outcome = e2e::run_gridbin(dir, {"elev_lux.asc", "classes.asc"}, "100\n50\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, e2e::text_mode(run_out(90)));
    // The six header lines and the first cell, a nodata cell that keeps its value. Lost precision
    // would show in the corner and the cell size, so these are compared to their last digit; the
    // classes after the first cell are not compared here.
    const std::string start = e2e::text_mode(
        "ncols\t95\nnrows\t90\nxllcorner\t5.741666666667\nyllcorner\t49.441666666667\n"
        "cellsize\t0.008333333333\nnodata_value\t-32768\n-32768\t");
    // If the file is shorter than start, substr returns all of it and the comparison fails,
    // showing what was read.
    EXPECT_EQ(e2e::read_file(dir / "classes.asc").substr(0, start.size()), start);
}

// The answers as options write the very bytes that the piped answers write, in every encoding,
// with the progress dots and no prompt.
TEST(EndToEndExample, AnswersAsOptionsWriteWhatPipedAnswersWrite)
{
    // Each example test has a directory name of its own, so files written by one cannot be taken
    // for the output of another.
    const fs::path dir = e2e::fresh_dir("example_elev_lux_options");
    fs::copy_file(fs::path(GRIDBIN_EXAMPLES_DIR) / "elev_lux.asc", dir / "elev_lux.asc");
    // The rounds write to the same two names, so each comparison relies on both runs having
    // replaced their file; the checks of status and output come first and would show a run that
    // did not get that far.
    for (const char* option : {"-f:t", "-f:s", "-f:d"}) {
        SCOPED_TRACE(option);
        const e2e::Outcome piped = e2e::run_gridbin(dir, {"elev_lux.asc", "piped.grd", option}, "100\n50\n");
        // Standard input is empty here, so a question would meet the end of input and the run
        // would fail. The format stands between the two options, which must not change the result.
        const e2e::Outcome given = e2e::run_gridbin(
            dir, {"elev_lux.asc", "given.grd", "--lower-limit", "100", option, "--class-width", "50"}, "");
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(given.status, 0);
        EXPECT_EQ(given.out, e2e::text_mode(std::string(90, '.') + "\n"));
        // The two files are compared with each other and not with stored bytes, so no expected
        // output of the bundled grid has to be kept for any encoding.
        EXPECT_EQ(e2e::read_file(dir / "given.grd"), e2e::read_file(dir / "piped.grd"));
    }
}

// The binary outputs of the bundled grid keep its nodata -32768, and gridbin reads them back
// (told by their size): the same classes as its text output read back.
TEST(EndToEndExample, ReadsBackItsOwnBinaryOutputs)
{
    const fs::path dir = e2e::fresh_dir("example_elev_lux_back");
    fs::copy_file(fs::path(GRIDBIN_EXAMPLES_DIR) / "elev_lux.asc", dir / "elev_lux.asc");
    // Skips the six header lines and returns the rest, the cells. The text must have at least six
    // line ends: for a missing one find returns npos, the + 1 turns that into 0, and the search
    // would start over at the beginning.
    const auto body = [](const std::string& text) {
        std::size_t at = 0;
        for (int line = 0; line < 6; ++line)
            at = text.find('\n', at) + 1;
        return text.substr(at);
    };
    // The way through text gives the reference for both binary forms. The preparing runs use
    // ASSERT because without their files the comparisons below would mean nothing.
    ASSERT_EQ(e2e::run_gridbin(dir, {"elev_lux.asc", "classes.asc"}, "100\n50\n").status, 0);
    // With lower limit 0 and width 1 a whole number is its own class, floor((c - 0) / 1) = c, and
    // nodata cells stay as they are, so this run must hand back the classes unchanged.
    ASSERT_EQ(e2e::run_gridbin(dir, {"classes.asc", "back.asc"}, "0\n1\n").status, 0);
    const std::string expected = e2e::read_file(dir / "back.asc");
    for (const char* option : {"-f:d", "-f:s"}) {
        SCOPED_TRACE(option);
        // Writes the classes in binary form. Their nodata is not the -9999 that is looked for
        // first, so the run after this one depends on the file having exactly the size that its
        // header gives.
        ASSERT_EQ(e2e::run_gridbin(dir, {"elev_lux.asc", "classes.grd", option}, "100\n50\n").status, 0);
        // No format is given, so the output is text whatever the input was, and it can be held
        // against the text reference.
        const e2e::Outcome back = e2e::run_gridbin(dir, {"classes.grd", "back.grd"}, "0\n1\n");
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.out, e2e::text_mode(run_out(90)));
        const std::string got = e2e::read_file(dir / "back.grd");
        // A double grid holds the header values as they were read, so the whole text must match.
        // In a single grid values such as 5.741666666667 are rounded to 32 bits and print with
        // other digits when widened again, so only the cells are compared; small whole class
        // numbers are exact in 32 bits.
        EXPECT_EQ(std::string(option) == "-f:d" ? got : body(got), std::string(option) == "-f:d" ? expected : body(expected));
        // -32768 is a power of two with a sign and so exact in both widths, which lets this header
        // line be checked for the single grid too, where the comparison above leaves the header
        // out.
        EXPECT_NE(got.find("nodata_value\t-32768"), std::string::npos);
    }
}

}  // namespace
}  // namespace e2e
