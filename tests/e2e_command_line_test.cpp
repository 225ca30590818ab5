// End-to-end cases of the command line's forms: options before and between the names, a long
// word that is no option refused by name, -q, and the warning line for a text output under the
// name of another raster format. Each states the status, the exact standard output and the
// files after; the three-argument forms beside them show what stays as it is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_grids.h"
#include "e2e_runner.h"
#include "expected_texts.h"

namespace e2e {
namespace {

using expected::usage;

const Files text_input = {{"in.asc", text_in}};

// The usage error that names `word`.
std::string unknown(const std::string& word)
{
    return "gridbin: unknown option " + word + "\n" + usage;
}

// The line a run ends with when its text output has the name of another raster format.
std::string raster_name_warning(const std::string& output)
{
    return "warning: " + output + " is written as Esri ASCII text, whatever its extension; a name ending in .tif "
           "makes a GeoTIFF (-f:t writes text without this warning)\n";
}

std::vector<Case> names_anywhere_cases()
{
    const std::string dots = "..\n";
    // The answers piped here would give other classes: given as options, they are not read.
    const std::string other_answers = "5\n5\n";
    return {
        {.name = "options_before_the_names", .args = {"-l", "0", "-w", "10", "in.asc", "out.asc"},
         .inputs = text_input, .answers = other_answers, .out = dots, .outputs = {{"out.asc", text_out}}},
        {.name = "options_between_the_names", .args = {"--lower-limit=0", "in.asc", "-w", "10", "out.grd", "-f:s"},
         .inputs = text_input, .answers = other_answers, .out = dots, .outputs = {{"out.grd", grid_out("single")}}},
        {.name = "format_before_the_names", .args = {"-f:d", "-l", "0", "-w", "10", "in.asc", "out.grd"},
         .inputs = text_input, .answers = other_answers, .out = dots, .outputs = {{"out.grd", grid_out("double")}}},
        // A -f: option alone before the names: the answers are asked for.
        {.name = "format_alone_before_the_names", .args = {"-f:d", "in.asc", "out.grd"}, .inputs = text_input,
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", grid_out("double")}}},
        // A value is an option's, whatever it looks like; a name of one dash that is no option
        // is a name.
        {.name = "value_like_a_name", .args = {"-l", "-0", "-w", "10", "-in.asc", "out.asc"},
         .inputs = {{"-in.asc", text_in}}, .out = dots, .outputs = {{"out.asc", text_out}}},
        {.name = "one_name_after_options", .args = {"-l", "0", "-w", "10", "in.asc"}, .inputs = text_input,
         .answers = "0\n10\n", .status = 1, .out = usage, .outputs = text_input},
        {.name = "a_word_after_the_names_once_an_option_stood_before",
         .args = {"-f:d", "in.asc", "out.grd", "extra"}, .inputs = text_input, .answers = "0\n10\n", .status = 1,
         .out = usage, .absent = {"out.grd"}},
        {.name = "options_only", .args = {"-l", "0", "-w", "10"}, .answers = "0\n10\n", .status = 1, .out = usage},
        // --threads limits GDAL's codecs: a text grid is the same bytes on any count.
        {.name = "threads_of_a_text_run", .args = {"in.asc", "out.asc", "--threads", "3", "-l", "0", "-w", "10"},
         .inputs = text_input, .out = dots, .outputs = {{"out.asc", text_out}}},
        {.name = "threads_zero_refused", .args = {"in.asc", "out.asc", "--threads=0", "-l", "0", "-w", "10"},
         .inputs = text_input, .status = 1, .out = usage, .absent = {"out.asc"}},
        {.name = "threads_not_whole_refused", .args = {"--threads", "1.5", "in.asc", "out.asc", "-l", "0", "-w", "10"},
         .inputs = text_input, .status = 1, .out = usage, .absent = {"out.asc"}},
    };
}

std::vector<Case> unknown_word_cases()
{
    const auto refused = [](const std::string& name, std::vector<std::string> args, const std::string& word) {
        return Case{.name = name, .args = args, .inputs = text_input, .answers = "0\n10\n", .status = 1,
                    .out = unknown(word), .outputs = text_input, .absent = {"out.asc", "out.grd"}};
    };
    return {
        // Ignored before, the answers then asked for and read from what was piped.
        refused("misspelt_answers_after_the_names", {"in.asc", "out.asc", "--lower", "100", "--width", "50"},
                "--lower"),
        refused("misspelt_answer_before_the_names", {"--lower", "100", "in.asc", "out.asc"}, "--lower"),
        refused("after_a_format_third", {"in.asc", "out.grd", "-f:d", "--verbose"}, "--verbose"),
        refused("after_an_ignored_third", {"in.asc", "out.grd", "extra", "--f:d"}, "--f:d"),
        refused("among_named_options", {"in.asc", "out.asc", "-l", "0", "-w", "10", "--class-widht=10"},
                "--class-widht=10"),
        refused("where_the_output_name_stands", {"in.asc", "--out.asc"}, "--out.asc"),
        refused("two_dashes_alone", {"in.asc", "out.asc", "--"}, "--"),
        {.name = "the_only_argument", .args = {"--lower"}, .status = 1, .out = unknown("--lower")},
        // --help and --version are requests alone, names where a name stands, refused elsewhere.
        {.name = "help_after_the_names", .args = {"in.asc", "out.asc", "--help"}, .inputs = text_input,
         .answers = "0\n10\n", .status = 1, .out = "gridbin: --help stands alone\n" + usage,
         .absent = {"out.asc"}},
        {.name = "version_after_the_names", .args = {"in.asc", "out.asc", "-l", "0", "-w", "10", "--version"},
         .inputs = text_input, .status = 1, .out = "gridbin: --version stands alone\n" + usage,
         .absent = {"out.asc"}},
        // The third argument by its own rule: "-f:" anywhere in it, also after two dashes.
        {.name = "third_with_two_dashes_chooses_the_format", .args = {"in.asc", "out.grd", "--f:d"},
         .inputs = text_input, .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", grid_out("double")}}},
        // Without a named option the words of one dash after the third stay ignored.
        {.name = "single_dash_words_after_the_third_ignored", .args = {"in.asc", "out.grd", "-f:d", "-x", "-", "x"},
         .inputs = text_input, .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", grid_out("double")}}},
    };
}

std::vector<Case> quiet_cases()
{
    return {
        // The answers still read from standard input, without their prompts; no dots.
        {.name = "quiet_answers_piped", .args = {"-q", "in.asc", "out.asc"}, .inputs = text_input,
         .answers = "0\n10\n", .outputs = {{"out.asc", text_out}}},
        {.name = "quiet_answers_given", .args = {"in.asc", "out.grd", "-f:d", "--quiet", "-l", "0", "-w", "10"},
         .inputs = text_input, .outputs = {{"out.grd", grid_out("double")}}},
        {.name = "quiet_flag_after_a_format_third", .args = {"in.asc", "out.grd", "-f:s", "-q"}, .inputs = text_input,
         .answers = "0\n10\n", .outputs = {{"out.grd", grid_out("single")}}},
        // The errors still told, on lines of their own.
        {.name = "quiet_not_a_number", .args = {"-q", "in.asc", "out.asc"}, .inputs = text_input, .answers = "low\n",
         .status = 1, .out = "not a number for the lower limit: low\n"},
        {.name = "quiet_no_width", .args = {"-q", "in.asc", "out.asc"}, .inputs = text_input, .answers = "0\n",
         .status = 1, .out = "no number read for the class width\n"},
        {.name = "quiet_row_cut", .args = {"-q", "in.asc", "out.asc", "-l", "0", "-w", "10"},
         .inputs = {{"in.asc", text_header_in() + "25 10 -9999\n-5 9.5\n"}}, .status = 5,
         .out = "error reading from in.asc in row 2 (2 values read)\n",
         .outputs = {{"out.asc", text_header_out + "2\t1\t-9999\n"}}},
        {.name = "quiet_retry", .args = {"-q", "in.asc", "missing/out.asc"}, .inputs = text_input,
         .answers = "good.asc\n0\n10\n", .out = "error opening output grid missing/out.asc \r\n",
         .outputs = {{"good.asc", text_out}}, .absent = {"missing"}},
        {.name = "quiet_nodata_warning", .args = {"-q", "in.asc", "out.asc", "--nodata", "2", "-l", "0", "-w", "10"},
         .inputs = text_input,
         .out = "warning: 1 cells of class 2 in out.asc equal the output's nodata value and read as nodata; "
                "choose another with --nodata\n",
         .outputs = {{"out.asc", "ncols\t3\nnrows\t2\nxllcorner\t100.5\nyllcorner\t-20.25\ncellsize\t0.5\n"
                                 "nodata_value\t2\n2\t1\t2\n-1\t0\t-2\n"}}},
        {.name = "quiet_twice", .args = {"-q", "in.asc", "out.asc", "--quiet"}, .inputs = text_input,
         .answers = "0\n10\n", .status = 1, .out = usage, .absent = {"out.asc"}},
    };
}

std::vector<Case> raster_name_cases()
{
    return {
        {.name = "img_name_written_as_text", .args = {"in.asc", "out.img"}, .inputs = text_input,
         .answers = "0\n10\n", .out = run_out(2) + raster_name_warning("out.img"), .outputs = {{"out.img", text_out}}},
        {.name = "vrt_name_in_capitals", .args = {"in.asc", "OUT.VRT", "-l", "0", "-w", "10"}, .inputs = text_input,
         .out = "..\n" + raster_name_warning("OUT.VRT"), .outputs = {{"OUT.VRT", text_out}}},
        {.name = "nc_name_quiet", .args = {"-q", "-l", "0", "-w", "10", "in.asc", "out.nc"}, .inputs = text_input,
         .out = raster_name_warning("out.nc"), .outputs = {{"out.nc", text_out}}},
        // Before the nodata warning, both told.
        {.name = "jp2_name_and_nodata_classes", .args = {"in.asc", "out.jp2", "-l", "0", "-w", "10", "--nodata", "2"},
         .inputs = text_input,
         .out = "..\n" + raster_name_warning("out.jp2") +
                "warning: 1 cells of class 2 in out.jp2 equal the output's nodata value and read as nodata; "
                "choose another with --nodata\n",
         .outputs = {{"out.jp2", "ncols\t3\nnrows\t2\nxllcorner\t100.5\nyllcorner\t-20.25\ncellsize\t0.5\n"
                                 "nodata_value\t2\n2\t1\t2\n-1\t0\t-2\n"}}},
        // -f: chooses the encoding: no warning.
        {.name = "img_name_with_f_t", .args = {"in.asc", "out.img", "-f:t"}, .inputs = text_input,
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.img", text_out}}},
        {.name = "img_name_with_f_d", .args = {"in.asc", "out.img", "-f:d"}, .inputs = text_input,
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.img", grid_out("double")}}},
        // Only a run that succeeds tells it.
        {.name = "img_name_input_missing", .args = {"none.asc", "out.img"}, .status = 98,
         .out = "could not open input file none.asc\n", .absent = {"out.img"}},
        {.name = "img_name_row_cut", .args = {"in.asc", "out.img", "-l", "0", "-w", "10"},
         .inputs = {{"in.asc", text_header_in() + "25 10 -9999\n-5 9.5\n"}}, .status = 5,
         .out = ".error reading from in.asc in row 2 (2 values read)\n",
         .outputs = {{"out.img", text_header_out + "2\t1\t-9999\n"}}},
        // gridbin's own names, and an extension that only contains one of GDAL's: no warning.
        {.name = "grd_name_no_warning", .args = {"in.asc", "out.grd"}, .inputs = text_input, .answers = "0\n10\n",
         .out = run_out(2), .outputs = {{"out.grd", text_out}}},
        {.name = "imgx_name_no_warning", .args = {"in.asc", "out.imgx"}, .inputs = text_input, .answers = "0\n10\n",
         .out = run_out(2), .outputs = {{"out.imgx", text_out}}},
    };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(NamesAnywhere, EndToEnd, ::testing::ValuesIn(names_anywhere_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(UnknownWords, EndToEnd, ::testing::ValuesIn(unknown_word_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Quiet, EndToEnd, ::testing::ValuesIn(quiet_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(RasterNames, EndToEnd, ::testing::ValuesIn(raster_name_cases()), case_name);

}  // namespace e2e
