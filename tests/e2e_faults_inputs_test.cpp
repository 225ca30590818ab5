// End-to-end fault tables of inputs: the real gridbin executable fed grids cut at every byte,
// headers at the limits and as other programs write them, nodata values in their exact
// patterns, words longer than a read block, and pipes. Each case states the exit status, the
// exact standard output and the exact bytes of the files afterwards. The check of every fault
// table is here.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "e2e_grids.h"
#include "e2e_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// --- A small grid of each encoding cut at every byte ---------------------------------------

// Whether a cut text word reads as a number. The fixture's words start with a digit or a
// minus and a digit, so a word cut after its first digit still reads as one.
bool reads_as_number(const std::string& word)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return (!word.empty() && digit(word[0])) || (word.size() > 1 && word[0] == '-' && digit(word[1]));
}

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The outcome of reading the first `cut` bytes of the fixture: unrecognised, a short header,
// a short row (values complete before the cut), or a whole grid.
Case cut_case(const std::string& encoding, std::size_t cut)
{
    const char* const outs[] = {"-f:t", "-f:s", "-f:d"};
    const std::string in = file_of(encoding);
    const std::string bytes = grid_in(encoding).substr(0, cut);
    Case c{.name = encoding + "_cut_at_" + std::to_string(cut), .args = {in, "out.grd", outs[cut % 3]},
           .inputs = {{in, bytes}}, .answers = "0\n10\n", .outputs = {{in, bytes}}};
    std::size_t probe_bytes = 4, header_bytes = 0, width = 0;
    int values = 0;
    bool header_ok = true;
    if (encoding == "text") {
        const std::vector<std::string> words = words_of(bytes);
        // Six pairs; or, cut just before the nodata line, five, which default the nodata value.
        header_ok = words.size() >= 12 || words.size() == 10;
        for (std::size_t i = 1; i < 12 && i < words.size() && header_ok; i += 2)
            header_ok = reads_as_number(words[i]);
        for (std::size_t i = 12; i < words.size() && reads_as_number(words[i]); ++i)
            ++values;
    } else {
        width = encoding == "single" ? 4 : 8;
        probe_bytes = 6 * width;
        header_bytes = 12 * width;
        header_ok = cut >= header_bytes;
        values = header_ok ? static_cast<int>((cut - header_bytes) / width) : 0;
    }
    if (cut < probe_bytes) {
        c.status = 98;
        c.out = unrecognised(in);
        c.absent = {"out.grd"};
    } else if (!header_ok) {
        c.status = 1;
        c.out = "error reading fiel header from " + in + "\n";
        c.outputs.push_back({"out.grd", ""});
    } else if (values < 6) {
        c.status = 5;
        c.out = row_read_error(in, values / 3 + 1, values % 3);
    } else {
        c.status = 0;
        c.out = run_out(2);
    }
    return c;
}

std::vector<Case> cut_cases(const std::string& encoding)
{
    std::vector<Case> cases;
    for (std::size_t cut = 0; cut <= grid_in(encoding).size(); ++cut)
        cases.push_back(cut_case(encoding, cut));
    return cases;
}

// --- Headers at the limits -----------------------------------------------------------------


struct Limit {
    std::string label;
    std::string text;      // as a text header holds it
    double value;          // as a binary header holds it (a single one narrows it)
    std::string shown;     // as a message or the output writes it
};

// One header count at a limit, in `field`, the other count 2, over the cells 1 2 / 3 4;
// written as text.
Case limit_case(const std::string& encoding, const std::string& field, const Limit& limit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::string in = file_of(encoding);
    const bool on_ncols = field == "ncols";
    std::string bytes;
    if (encoding == "text") {
        bytes = on_ncols ? "ncols " + limit.text + "\nnrows 2\n" : "ncols 2\nnrows " + limit.text + "\n";
        bytes += "xllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 4\n";
    } else {
        const double ncols = on_ncols ? limit.value : 2, nrows = on_ncols ? 2 : limit.value;
        bytes = binary(encoding == "single", {ncols, nrows, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4});
    }
    // What the header holds once read: a single header narrows 2147483647 and 1e300.
    std::string shown = limit.shown;
    double value = limit.value;
    if (encoding == "single" && limit.label == "2147483647")
        shown = "2147483648", value = 2147483648.0;
    if (encoding == "single" && limit.label == "1e300")
        shown = "inf", value = inf;
    Case c{.name = encoding + "_" + field + "_" + limit.label, .args = {in, "out.asc"}, .inputs = {{in, bytes}},
           .answers = "0\n1\n", .outputs = {{in, bytes}}};
    // NaN means no columns or rows, so the tests are written to let it pass.
    const bool unsupported = value > 2147483647.0 || (on_ncols ? value <= -1 : value <= -2147483649.0);
    const std::string ncols_text = on_ncols ? shown : "2", nrows_text = on_ncols ? "2" : shown;
    if (unsupported) {
        c.status = 2;
        c.out = "unsupported grid size in " + in + ": ncols " + ncols_text + ", nrows " + nrows_text + "\n";
        c.outputs.push_back({"out.asc", ""});
        return c;
    }
    // The header writes counts as integers truncated toward zero, NaN as 0.
    const auto integer = [](double v) { return std::isnan(v) ? std::string("0") : std::to_string(std::int64_t(v)); };
    const std::string header = on_ncols ? text_header(integer(value), "2") : text_header("2", integer(value));
    if (value == 2147483647.0) {
        // A row longer than the file, or rows beyond its cells: the run stops where the cells end.
        c.status = 5;
        c.out = on_ncols ? row_read_error(in, 1, 4) : row_read_error(in, 3, 0);
        c.outputs.push_back({"out.asc", on_ncols ? header : header + "1\t2\n3\t4\n"});
    } else if (on_ncols) {
        // No columns: every row marks its dot and writes nothing.
        c.out = run_out(2);
        c.outputs.push_back({"out.asc", header});
    } else {
        c.out = run_out(0);
        c.outputs.push_back({"out.asc", header});
    }
    return c;
}

std::vector<Case> limit_cases()
{
    const double inf = std::numeric_limits<double>::infinity();
    const Limit limits[] = {
        {"0", "0", 0, "0"},
        {"minus_0_5", "-0.5", -0.5, "-0.5"},
        {"minus_1", "-1", -1, "-1"},
        {"nan", "nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
        {"inf", "inf", inf, "inf"},
        {"minus_inf", "-inf", -inf, "-inf"},
        {"2147483647", "2147483647", 2147483647.0, "2147483647"},
        {"2147483648", "2147483648", 2147483648.0, "2147483648"},
        {"1e300", "1e300", 1e300, "1e+300"},
    };
    std::vector<Case> cases;
    for (const char* encoding : encodings) {
        for (const char* field : {"ncols", "nrows"}) {
            for (const Limit& limit : limits)
                cases.push_back(limit_case(encoding, field, limit));
        }
    }
    return cases;
}

// Headers as other programs write them, read by their keywords whatever their length: without
// a nodata line the cells stay cells, and dx and dy lines are a pair each; a byte order mark
// before the first keyword makes the file unrecognised.
std::vector<Case> foreign_header_cases()
{
    const std::string cells = "1 2\n3 4\n";
    return {
        // Five pairs: the first cells are cells, not a sixth pair, and the nodata value is -9999.
        {.name = "without_nodata_line", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + cells}},
         .answers = "0\n1\n", .out = run_out(2),
         .outputs = {{"out.asc", "ncols\t2\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n"
                                 "1\t2\n3\t4\n"}}},
        {.name = "dx_and_dy_lines", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ndx 1\ndy 2\nNODATA_value -9999\n" + cells}},
         .answers = "0\n1\n", .out = run_out(2),
         .outputs = {{"out.asc", "ncols\t2\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ndx\t1\ndy\t2\nnodata_value\t-9999\n"
                                 "1\t2\n3\t4\n"}}},
        {.name = "cell_centres_and_crlf", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 2\r\nnrows 2\r\nxllcenter 0.5\r\nyllcenter 0.5\r\ncellsize 1\r\n"
                               "NODATA_value -9999\r\n1 2\r\n3 4\r\n"}},
         .answers = "0\n1\n", .out = run_out(2),
         .outputs = // The centre of the lower-left cell is held as its corner, half a cell lower.
         {{"out.asc", "ncols\t2\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\n"
                      "nodata_value\t-9999\n1\t2\n3\t4\n"}}},
        {.name = "byte_order_mark", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "\xEF\xBB\xBFncols 2\nnrows 2\n"}}, .answers = "0\n1\n", .status = 98,
         .out = unrecognised("in.asc"), .absent = {"out.asc"}},
    };
}

// The nodata value: NaN, and -9999 in the exact 32-bit and 64-bit patterns that binary
// inputs are recognised by.
std::vector<Case> nodata_cases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string single_9999("\x00\x3C\x1C\xC6", 4);
    const std::string double_9999("\x00\x00\x00\x00\x80\x87\xC3\xC0", 8);
    const std::string single_next("\x01\x3C\x1C\xC6", 4);  // the float just below -9999
    const std::string double_next("\x01\x00\x00\x00\x80\x87\xC3\xC0", 8);
    // Slots 1-5 and 7-12 around a given slot 6, and the cells 1 2.
    const auto single_grid = [](const std::string& nodata) {
        return binary(true, {2, 1, 0, 0, 1}) + nodata + binary(true, {0, 0, 0, 0, 0, 0, 1, 2});
    };
    const auto double_grid = [](const std::string& nodata) {
        return binary(false, {2, 1, 0, 0, 1}) + nodata + binary(false, {0, 0, 0, 0, 0, 0, 1, 2});
    };
    const std::string text_9999 = "ncols 3\nnrows 1\nx 0\ny 0\nc 1\nnodata -9999\n-9999 5 -9998\n";
    const std::string classes_header = text_header("2", "1");
    // A double grid whose bytes 20-23 also hold the 32-bit pattern: the 64-bit test comes first.
    std::string both = double_grid(double_9999);
    both.replace(20, 4, single_9999);
    const double both_xll = [&] {
        double v;
        std::memcpy(&v, both.data() + 16, 8);
        return v;
    }();
    return {
        {.name = "text_nan_to_double", .args = {"in.asc", "out.dbl", "-f:d"},
         .inputs = {{"in.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata nan\nnan 15\n"}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = // NaN equals nothing; with a NaN nodata every class but NaN and -inf is counted.
         {{"out.dbl", binary(false, {2, 1, 0, 0, 1, nan, 1, 15, 15, 15, 15, -9999, nan, 15})}}},
        {.name = "text_nan_to_single", .args = {"in.asc", "out.flt", "-f:s"},
         .inputs = {{"in.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata nan\nnan 15\n"}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.flt", binary(true, {2, 1, 0, 0, 1, nan, 1, 15, 15, 15, 15, -9999, nan, 15})}}},
        // Another nodata than -9999: told by a size that is exactly the header and its cells,
        // else refused (here one byte too many).
        {.name = "single_nan_refused", .args = {"in.flt", "out.asc"},
         .inputs = {{"in.flt", binary(true, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, 0, 0, 1, 2}) + "x"}},
         .answers = "0\n1\n", .status = 98, .out = unrecognised("in.flt"), .absent = {"out.asc"}},
        {.name = "double_nan_refused", .args = {"in.dbl", "out.asc"},
         .inputs = {{"in.dbl", binary(false, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, 0, 0, 1, 2}) + "x"}},
         .answers = "0\n1\n", .status = 98, .out = unrecognised("in.dbl"), .absent = {"out.asc"}},
        {.name = "single_nan_read_by_its_size", .args = {"in.flt", "out.asc"},
         .inputs = {{"in.flt", binary(true, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, 0, 0, 1, 2})}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", text_header("2", "1", "xllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\tnan\n"
                                                       "1\t2\n")}}},
        {.name = "double_nan_read_by_its_size", .args = {"in.dbl", "out.asc"},
         .inputs = {{"in.dbl", binary(false, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, 0, 0, 1, 2})}},
         .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", text_header("2", "1", "xllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\tnan\n"
                                                       "1\t2\n")}}},
        {.name = "text_9999_to_single_pattern", .args = {"in.asc", "out.flt", "-f:s"},
         .inputs = {{"in.asc", text_9999}}, .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.flt", binary(true, {3, 1, 0, 0, 1}) + single_9999 + binary(true, {1, 5, 5, 5, 5}) +
                                     single_9999 + single_9999 + binary(true, {5, -9998})}}},
        {.name = "text_9999_to_double_pattern", .args = {"in.asc", "out.dbl", "-f:d"},
         .inputs = {{"in.asc", text_9999}}, .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.dbl", binary(false, {3, 1, 0, 0, 1}) + double_9999 + binary(false, {1, 5, 5, 5, 5}) +
                                     double_9999 + double_9999 + binary(false, {5, -9998})}}},
        {.name = "text_9999_spelt_otherwise", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata -9.999e3\n-9999.0 -9999.5\n"}},
         .answers = "0\n1\n", .out = run_out(1), .outputs = {{"out.asc", classes_header + "-9999\t-10000\n"}}},
        {.name = "single_pattern_read", .args = {"in.flt", "out.asc"},
         .inputs = {{"in.flt", single_grid(single_9999)}}, .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", classes_header + "1\t2\n"}}},
        {.name = "double_pattern_read", .args = {"in.dbl", "out.asc"},
         .inputs = {{"in.dbl", double_grid(double_9999)}}, .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", classes_header + "1\t2\n"}}},
        {.name = "single_next_to_9999_refused", .args = {"in.flt", "out.asc"},
         .inputs = {{"in.flt", single_grid(single_next) + "x"}}, .answers = "0\n1\n", .status = 98,
         .out = unrecognised("in.flt"), .absent = {"out.asc"}},
        {.name = "double_next_to_9999_refused", .args = {"in.dbl", "out.asc"},
         .inputs = {{"in.dbl", double_grid(double_next) + "x"}}, .answers = "0\n1\n", .status = 98,
         .out = unrecognised("in.dbl"), .absent = {"out.asc"}},
        {.name = "double_with_both_patterns_is_double", .args = {"in.dbl", "out.dbl", "-f:d"},
         .inputs = {{"in.dbl", both}}, .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.dbl", binary(false, {2, 1, both_xll, 0, 1, -9999, 2, 1, 2, 3, 1.5, -9999, 1, 2})}}},
    };
}

// --- Words longer than a read block -------------------------------------------------------

// A word longer than the 1 MiB read block is one word: a cell of many leading zeros is read
// as its number, and no later cell moves.
std::vector<Case> long_word_cases()
{
    const std::string zeros(std::size_t{2} << 20, '0');
    const std::string header = "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata -9999\n";
    return {
        {.name = "cell_of_two_mebibytes", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", header + zeros + "7 8\n"}}, .answers = "0\n1\n", .out = run_out(1),
         .outputs = {{"out.asc", text_header("2", "1") + "7\t8\n"}}},
        {.name = "header_value_of_two_mebibytes", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols " + zeros + "2\nnrows 1\nx 0\ny 0\nc 1\nnodata -9999\n7 8\n"}},
         .answers = "0\n1\n", .out = run_out(1), .outputs = {{"out.asc", text_header("2", "1") + "7\t8\n"}}},
        {.name = "header_word_of_two_mebibytes", .args = {"in.asc", "out.asc"},
         .inputs = {{"in.asc", "ncols 2\nnrows" + zeros + " 1\nx 0\ny 0\nc 1\nnodata -9999\n7 8\n"}},
         .answers = "0\n1\n", .out = run_out(1), .outputs = {{"out.asc", text_header("2", "1") + "7\t8\n"}}},
    };
}

// Inputs that are no file to read a grid from, and counts a single output cannot state.
std::vector<Case> refused_input_cases()
{
    const auto text_grid = [](const std::string& ncols, const std::string& nrows, const std::string& cells) {
        return "ncols " + ncols + "\nnrows " + nrows + "\nx 0\ny 0\nc 1\nnodata -9999\n" + cells;
    };
    const auto cannot_hold = [](const std::string& ncols, const std::string& nrows) {
        return "the single grid out.flt cannot hold ncols " + ncols + " and nrows " + nrows + "\n";
    };
    const std::string wide = text_grid("16777217", "1", "1 2\n");
    const std::string tall = text_grid("1", "16777217", "1\n2\n");
    const std::string tallest = text_grid("1", "2147483647", "1\n2\n");
    const std::string even = text_grid("16777218", "1", "1 2\n");
    // 3.7 columns read back as 3.7f: three columns still, so the grid is written as with 3.7.
    const std::string fractional = text_grid("3.7", "2", "25 10 -9999\n-5 9.5 -10.5\n");
    const std::vector<double> fractional_out =
        joined({3.7, 2, 0, 0, 1, -9999, 5, -2, 2, 0, 0, std::sqrt(2.5)}, e2e::cells_out);
    const auto make_folder = [](const fs::path& dir) { fs::create_directory(dir / "folder"); };
    return {
        // A folder is no file to read: it cannot be opened as an input.
        {.name = "folder_as_input", .args = {"folder", "out.asc"}, .answers = "0\n1\n", .status = 98,
         .out = "could not open input file folder\n", .absent = {"out.asc"}, .setup = make_folder},
        {.name = "folder_as_input_single", .args = {"folder", "out.flt", "-f:s"}, .answers = "0\n1\n", .status = 98,
         .out = "could not open input file folder\n", .absent = {"out.flt"}, .setup = make_folder},
        // A count a 32-bit float cannot hold exactly (16777217 would be written as 16777216, and
        // a reader would lose the last cell of every row) is refused before any cell, the
        // output left empty.
        {.name = "single_ncols_2_pow_24_plus_1", .args = {"in.asc", "out.flt", "-f:s"}, .inputs = {{"in.asc", wide}},
         .answers = "0\n1\n", .status = 7, .out = cannot_hold("16777217", "1"),
         .outputs = {{"in.asc", wide}, {"out.flt", ""}}},
        {.name = "single_nrows_2_pow_24_plus_1", .args = {"in.asc", "out.flt", "-f:s"}, .inputs = {{"in.asc", tall}},
         .answers = "0\n1\n", .status = 7, .out = cannot_hold("1", "16777217"),
         .outputs = {{"in.asc", tall}, {"out.flt", ""}}},
        {.name = "single_nrows_2147483647", .args = {"in.asc", "out.flt", "-f:s"}, .inputs = {{"in.asc", tallest}},
         .answers = "0\n1\n", .status = 7, .out = cannot_hold("1", "2147483647"),
         .outputs = {{"in.asc", tallest}, {"out.flt", ""}}},
        // Counts a float holds exactly pass the check (the grid then ends early, as any).
        {.name = "single_ncols_2_pow_24_plus_2", .args = {"in.asc", "out.flt", "-f:s"}, .inputs = {{"in.asc", even}},
         .answers = "0\n1\n", .status = 5, .out = row_read_error("in.asc", 1, 2),
         .outputs = {{"in.asc", even}}},
        {.name = "single_ncols_fractional", .args = {"in.asc", "out.flt", "-f:s"},
         .inputs = {{"in.asc", fractional}}, .answers = "0\n10\n", .out = run_out(2),
         .outputs = {{"in.asc", fractional}, {"out.flt", binary(true, fractional_out)}}},
        // Text and double outputs state any count.
        {.name = "text_ncols_2_pow_24_plus_1", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", wide}},
         .answers = "0\n1\n", .status = 5, .out = row_read_error("in.asc", 1, 2),
         .outputs = {{"in.asc", wide}, {"out.asc", text_header("16777217", "1")}}},
        {.name = "double_nrows_2_pow_24_plus_1", .args = {"in.asc", "out.dbl", "-f:d"}, .inputs = {{"in.asc", tall}},
         .answers = "0\n1\n", .status = 5, .out = row_read_error("in.asc", 3, 0),
         .outputs = {{"in.asc", tall}}},
    };
}

// Files named as the libraries a program loads, lying in the folder it runs in, are data like
// any other: the loader never looks for libraries there.
std::vector<Case> working_folder_library_cases()
{
    const std::string grid = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n5 25\n";
    const Files planted = {{"in.asc", grid},          {"libstdc++.so.6", "planted"}, {"libc.so.6", "planted"},
                           {"libm.so.6", "planted"},   {"libgcc_s.so.1", "planted"},  {"libgridbin_gdal.so", "planted"}};
    Files outputs = planted;
    outputs.push_back({"out.asc", text_header("2", "1") + "0\t2\n"});
    return {
        {.name = "library_names_in_the_working_folder", .args = {"in.asc", "out.asc"}, .inputs = planted,
         .answers = "0\n10\n", .out = run_out(1), .outputs = outputs},
    };
}

}  // namespace

TEST_P(FaultTable, StatusOutputAndFiles)
{
    check(GetParam(), "faults_");
}

namespace {

// The input's .prj: only a missing one is none. One that is there but cannot be read (a loop of
// symbolic links, a folder), or beyond 1 MiB (a sparse file of 2 GiB, refused unread), is
// reported after the output is complete (gridbin, status 4; an older .prj beside the output
// is removed all the same) or refused before the VRT (gridbin-vrt, status 98).
std::vector<Case> projection_fault_cases()
{
    const auto loop = [](const fs::path& dir) { fs::create_symlink("dem.prj", dir / "dem.prj"); };
    const auto folder = [](const fs::path& dir) { fs::create_directory(dir / "dem.prj"); };
    const auto huge = [](const fs::path& dir) {
        write_file(dir / "dem.prj", "GEOGCS[]");
        fs::resize_file(dir / "dem.prj", std::uintmax_t{2} << 30);
    };
    const std::string vrt_grid = binary(false, joined(header_in, cells_in));
    std::vector<Case> cases;
    const std::pair<std::string, std::function<void(const fs::path&)>> kinds[] = {
        {"link_loop", loop}, {"folder", folder}, {"beyond_1_mib", huge}};
    for (const auto& [kind, setup] : kinds) {
        const std::string tail = kind == "beyond_1_mib" ? ": larger than 1 MiB\n" : "\n";
        cases.push_back({.name = "prj_" + kind, .args = {"dem.asc", "classes.asc"},
                         .inputs = {{"dem.asc", text_in}, {"classes.prj", "an older one"}}, .answers = "0\n10\n",
                         .status = 4, .out = run_out(2) + "error reading from dem.prj" + tail,
                         .outputs = {{"classes.asc", text_out}, {"dem.asc", text_in}}, .absent = {"classes.prj"},
                         .setup = setup});
        cases.push_back({.name = "vrt_prj_" + kind, .args = {"dem.dbl"}, .inputs = {{"dem.dbl", vrt_grid}},
                         .status = 98, .out = "error reading from dem.prj" + tail,
                         .outputs = {{"dem.dbl", vrt_grid}}, .absent = {"dem.dbl.vrt"}, .setup = setup,
                         .program = Program::gridbin_vrt});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CutText, FaultTable, ::testing::ValuesIn(cut_cases("text")), case_name);
INSTANTIATE_TEST_SUITE_P(CutSingle, FaultTable, ::testing::ValuesIn(cut_cases("single")), case_name);
INSTANTIATE_TEST_SUITE_P(CutDouble, FaultTable, ::testing::ValuesIn(cut_cases("double")), case_name);
INSTANTIATE_TEST_SUITE_P(HeaderLimits, FaultTable, ::testing::ValuesIn(limit_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ForeignHeaders, FaultTable, ::testing::ValuesIn(foreign_header_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Nodata, FaultTable, ::testing::ValuesIn(nodata_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(LongWords, FaultTable, ::testing::ValuesIn(long_word_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(RefusedInputs, FaultTable, ::testing::ValuesIn(refused_input_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ProjectionFaults, FaultTable, ::testing::ValuesIn(projection_fault_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(WorkingFolder, FaultTable, ::testing::ValuesIn(working_folder_library_cases()), case_name);

// A number that runs into a word cut at the 64 MiB word limit ends the row there: a glued
// "1-000..." of 70 MiB is the cell 1 and then no number, never the cells 1, -0 and the rest of
// the zeros. (A test of its own: the 70 MiB are made only when it runs.)
TEST(WordLimit, GluedNumberBeyondTheLimitEndsTheRow)
{
    const fs::path dir = e2e::fresh_dir("faults_glued_word_beyond_the_limit");
    const std::string glued = "ncols 3\nnrows 1\nx 0\ny 0\nc 1\nnodata -9999\n1-" +
                              std::string(std::size_t{70} << 20, '0') + " 5 7\n";
    e2e::write_file(dir / "in.asc", glued);
    const e2e::Outcome outcome = e2e::run_gridbin(dir, {"in.asc", "out.asc"}, "0\n1\n");
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(outcome.out, e2e::text_mode(row_read_error("in.asc", 1, 1)));
    EXPECT_TRUE(e2e::read_file(dir / "in.asc") == glued);
    EXPECT_EQ(e2e::read_file(dir / "out.asc"), e2e::text_mode(text_header("3", "1")));
}

#ifndef _WIN32
// --- The input is a pipe ---------------------------------------------------------------------

// The probe reads the first bytes, and a pipe cannot give them again: a grid through a named
// pipe is refused as an input that cannot be opened, and the run neither waits for another
// writer nor takes cells for a header (the second case's cells from byte 96 on look like one).
struct PipeCase {
    std::string name;
    std::string bytes;  // written into the pipe named in.grd
    int status;
    std::string out;
};

std::vector<PipeCase> pipe_cases()
{
    // A 32-bit grid whose cells from byte 96 on look like another, smaller grid's header.
    const std::string looks_twice =
        binary(true, {2, 2, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 7, 7, 1, 5,
                      0, 0, 0, 0, 0, 0, 8, 8, 8, 8});
    const std::string refused = "could not open input file in.grd\n";
    return {
        {"text", text_in, 98, refused},
        {"single", grid_in("single"), 98, refused},
        {"single_with_a_second_header", looks_twice, 98, refused},
        {"double", grid_in("double"), 98, refused},
        // Refused at the open, before a byte is read.
        {"unrecognised", "# NCOLS 3\n", 98, refused},
    };
}

void PrintTo(const PipeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipeInput : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipeInput, IsRefusedAndNeverWaits)
{
    const PipeCase& c = GetParam();
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path dir = e2e::fresh_dir("faults_pipe_" + c.name);
    const std::string fifo = (dir / "in.grd").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);  // waits for gridbin to open it
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = write(fd, c.bytes.data(), c.bytes.size());
            close(fd);
        }
    });
    // Should gridbin wait at the pipe after ten seconds, a second writer that writes nothing
    // lets it go on, so that the case fails rather than hangs.
    std::atomic<bool> done = false;
    std::thread watchdog = e2e::release_fifo_after(fifo, std::chrono::seconds(10), done);
    const e2e::Outcome outcome = e2e::run_gridbin(dir, {"in.grd", "out.asc"}, "0\n1\n");
    done = true;
    watchdog.join();
    // Should gridbin never have opened the pipe, this open lets the writer go.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0)
        close(unblock);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, e2e::text_mode(c.out));
    EXPECT_FALSE(fs::exists(dir / "out.asc"));
}

std::string pipe_case_name(const ::testing::TestParamInfo<PipeCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Pipes, PipeInput, ::testing::ValuesIn(pipe_cases()), pipe_case_name);
#endif

}  // namespace
}  // namespace e2e
