// End-to-end fault tables: the real gridbin executable fed hostile and broken input — outputs
// that cannot be written, outputs that are the input under another name, grids cut at every
// byte, headers at the limits, and standard input that ends early or holds no numbers. Each
// case states the exit status, the exact standard output and the exact bytes of the files.

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "e2e_grids.h"
#include "e2e_runner.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

struct Case {
    std::string name;
    std::vector<std::string> args;  // "@DIR@" stands for the case's folder
    Files inputs;                   // written before the run
    std::string answers;
    int status;
    std::string out;
    Files outputs;                        // exact bytes afterwards (inputs too, to show them untouched)
    std::vector<std::string> absent = {};  // must not exist afterwards
    std::function<void(const fs::path&)> setup = {};
    int size_limit_kib = -1;  // when set, the files gridbin writes may not grow beyond it
};

using e2e::prompts;
using e2e::run_out;

std::string retry_prompt(const std::string& name)
{
    return "error opening output grid " + name + " \r\nplease enter new output file name: ";
}

std::string unrecognised(const std::string& name)
{
    return "could not recognise file format (ascii, single or double) for " + name + "\n";
}

std::string row_read_error(const std::string& name, int row, int values)
{
    return prompts + std::string(static_cast<std::size_t>(row - 1), '.') + "error reading from " + name +
           " in row " + std::to_string(row) + " (" + std::to_string(values) + " values read)\n";
}

using e2e::binary;
using e2e::grid_in;
using e2e::joined;
using e2e::text_header_out;
using e2e::text_in;
using e2e::text_out;

const char* const encodings[] = {"text", "single", "double"};

std::string option_of(const std::string& encoding)
{
    return encoding == "text" ? "-f:t" : encoding == "single" ? "-f:s" : "-f:d";
}

std::string file_of(const std::string& encoding)
{
    return encoding == "text" ? "in.asc" : encoding == "single" ? "in.flt" : "in.dbl";
}

std::string grid_out(const std::string& encoding)
{
    return e2e::grid_out_bytes(encoding);
}

// --- Outputs that cannot be written -------------------------------------------------------

#ifndef _WIN32
std::vector<Case> unwritable_cases()
{
    std::vector<Case> cases;
    const std::string no_rows_text = "ncols 3\nnrows 0\nx 0\ny 0\nc 1\nnodata -9999\n";
    const std::string no_columns_text = "ncols 0\nnrows 2\nx 0\ny 0\nc 1\nnodata -9999\n";
    const std::string header_fail = "error writing into /dev/full \n";
    for (const char* in : encodings) {
        const std::string in_file = file_of(in);
        // A full device: the header or the first row fails, and the run ends with its status.
        cases.push_back({std::string(in) + "_to_full_text", {in_file, "/dev/full", "-f:t"}, {{in_file, grid_in(in)}},
                         "0\n10\n", 4, header_fail, {{in_file, grid_in(in)}}});
        cases.push_back({std::string(in) + "_to_full_double", {in_file, "/dev/full", "-f:d"},
                         {{in_file, grid_in(in)}}, "0\n10\n", 6,
                         header_fail + prompts + "error writing row 1 in /dev/full\n", {{in_file, grid_in(in)}}});
        cases.push_back({std::string(in) + "_to_full_single", {in_file, "/dev/full", "-f:s"},
                         {{in_file, grid_in(in)}}, "0\n10\n", 6,
                         header_fail + prompts + "error writing row 1, col 1 in /dev/full\n",
                         {{in_file, grid_in(in)}}});
    }
    // With nothing to write but the header, the header or the statistics tell the failure.
    cases.push_back({"no_rows_to_full_text", {"in.asc", "/dev/full"}, {{"in.asc", no_rows_text}}, "0\n10\n", 4,
                     header_fail, {}});
    cases.push_back({"no_rows_to_full_double", {"in.asc", "/dev/full", "-f:d"}, {{"in.asc", no_rows_text}}, "0\n10\n",
                     4, header_fail + run_out(0) + header_fail, {}});
    cases.push_back({"no_rows_to_full_single", {"in.asc", "/dev/full", "-f:s"}, {{"in.asc", no_rows_text}}, "0\n10\n",
                     4, header_fail + run_out(0) + header_fail, {}});
    cases.push_back({"no_columns_to_full_double", {"in.asc", "/dev/full", "-f:d"}, {{"in.asc", no_columns_text}},
                     "0\n10\n", 4, header_fail + run_out(2) + header_fail, {}});
    cases.push_back({"no_columns_to_full_single", {"in.asc", "/dev/full", "-f:s"}, {{"in.asc", no_columns_text}},
                     "0\n10\n", 4, header_fail + run_out(2) + header_fail, {}});

    // Names that cannot be created, by root either: a path under a regular file, an existing
    // folder, and (on Linux) a file in /proc, where nobody may create one. Each is refused at
    // the open and asked for again; an empty reply or the end of input then ends the run.
    std::vector<std::string> names = {"in.asc/out.grd", "folder"};
#ifdef __linux__
    names.push_back("/proc/gridbin_out.grd");
#endif
    for (const std::string& name : names) {
        for (const char* out : encodings) {
            const std::string label = name == "folder" ? "folder" : name[0] == '/' ? "proc" : "under_a_file";
            cases.push_back({label + "_" + out + "_empty_reply", {"in.asc", name, option_of(out)},
                             {{"in.asc", text_in}}, "\n0\n10\n", 1, retry_prompt(name), {{"in.asc", text_in}}, {},
                             [](const fs::path& dir) { fs::create_directory(dir / "folder"); }});
            cases.push_back({label + "_" + out + "_input_ends", {"in.asc", name, option_of(out)},
                             {{"in.asc", text_in}}, "", 1, retry_prompt(name), {{"in.asc", text_in}}, {},
                             [](const fs::path& dir) { fs::create_directory(dir / "folder"); }});
            cases.push_back({label + "_" + out + "_then_good_name", {"in.asc", name, option_of(out)},
                             {{"in.asc", text_in}}, "good.grd\n0\n10\n", 0, retry_prompt(name) + "\r\n" + run_out(2),
                             {{"in.asc", text_in}, {"good.grd", grid_out(out)}}, {},
                             [](const fs::path& dir) { fs::create_directory(dir / "folder"); }});
        }
    }
    return cases;
}

// A disk that fills up part way: a limit on the size of the files gridbin writes (as a full
// disk, writes beyond it fail) hits a row in the middle.
std::vector<Case> disk_fills_up_cases()
{
    std::string wide = "ncols 100\nnrows 10\nx 0\ny 0\nc 1\nn -9999\n";
    std::string row;
    for (int i = 0; i < 100; ++i)
        row += "5 ";
    for (int i = 0; i < 10; ++i)
        wide += row + "\n";
    std::vector<Case> cases = {
        // 1024 bytes: the text header and four rows of 200 bytes fit, the fifth does not.
        {"text_at_row_5", {"in.asc", "out.grd", "-f:t"}, {{"in.asc", wide}}, "0\n1\n", 6,
         prompts + "....error writing row 5 in out.grd\n", {}},
        // 48 + 2 x 400 bytes fit, then 44 values of the third row.
        // (Under Wine a write cut short by the limit fails as a whole, and the C library then
        // counts none of the row's values as written, though the file holds the first 44.)
        {"single_at_row_3_col_45", {"in.asc", "out.grd", "-f:s"}, {{"in.asc", wide}}, "0\n1\n", 6,
         prompts + (e2e::windows_expected() ? "..error writing row 3, col 1 in out.grd\n"
                                            : "..error writing row 3, col 45 in out.grd\n"),
         {}},
        {"double_at_row_2", {"in.asc", "out.grd", "-f:d"}, {{"in.asc", wide}}, "0\n1\n", 6,
         prompts + ".error writing row 2 in out.grd\n", {}},
        // Room for everything: the statistics are rewritten in place and the run succeeds.
        {"single_fits", {"in.asc", "out.grd", "-f:s"}, {{"in.asc", text_in}}, "0\n10\n", 0, run_out(2),
         {{"out.grd", grid_out("single")}}},
    };
    for (Case& c : cases)
        c.size_limit_kib = 1;  // standard output, a file too, stays below it
    return cases;
}

// --- The output is the input under another name --------------------------------------------

std::vector<Case> same_file_cases()
{
    std::vector<Case> cases;
    for (const char* encoding : encodings) {
        const std::string in = file_of(encoding);
        const std::string option = option_of(encoding);
        const std::string bytes = grid_in(encoding);
        const auto links = [in](const fs::path& dir) {
            fs::create_directory(dir / "sub");
            fs::create_symlink(in, dir / "link.grd");
            fs::create_symlink("link.grd", dir / "link2.grd");
            fs::create_hard_link(dir / in, dir / "hard.grd");
        };
        const std::pair<std::string, std::string> spellings[] = {
            {"dot", "./" + in},         {"absolute", "@DIR@/" + in}, {"dot_dot", "sub/../" + in},
            {"symlink", "link.grd"},    {"symlink_to_symlink", "link2.grd"}, {"hard_link", "hard.grd"},
        };
        for (const auto& [label, name] : spellings) {
            cases.push_back({std::string(encoding) + "_" + label, {in, name, option}, {{in, bytes}}, "\n", 1,
                             retry_prompt(name), {{in, bytes}, {"hard.grd", bytes}}, {}, links});
        }
        // Refused again when typed at the prompt, then a good name goes through.
        cases.push_back({std::string(encoding) + "_typed_at_prompt", {in, "missing/out.grd", option}, {{in, bytes}},
                         "hard.grd\nout.grd\n0\n10\n", 0,
                         retry_prompt("missing/out.grd") + "\r\n" + retry_prompt("hard.grd") + "\r\n" + run_out(2),
                         {{in, bytes}, {"hard.grd", bytes}, {"out.grd", grid_out(encoding)}}, {}, links});
    }
    return cases;
}
#endif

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
    Case c{encoding + "_cut_at_" + std::to_string(cut), {in, "out.grd", outs[cut % 3]}, {{in, bytes}}, "0\n10\n",
           0, "", {{in, bytes}}};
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

const std::string plain_rest = "xllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n";

std::string text_header(const std::string& ncols, const std::string& nrows)
{
    return "ncols\t" + ncols + "\nnrows\t" + nrows + "\n" + plain_rest;
}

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
    Case c{encoding + "_" + field + "_" + limit.label, {in, "out.asc"}, {{in, bytes}}, "0\n1\n", 0, "", {{in, bytes}}};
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

// Headers as other programs write them. Values are taken by position, so a header of another
// length shifts them: without its nodata line the first two cells become the last pair, and
// with dx and dy lines the nodata keyword becomes the first cell.
std::vector<Case> foreign_header_cases()
{
    const std::string cells = "1 2\n3 4\n";
    return {
        // Once the first cells were taken as a sixth header pair, and the rows shifted.
        {"without_nodata_line", {"in.asc", "out.asc"},
         {{"in.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + cells}}, "0\n1\n", 0, run_out(2),
         {{"out.asc", "ncols\t2\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n1\t2\n3\t4\n"}}},
        {"dx_and_dy_lines", {"in.asc", "out.asc"},
         {{"in.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ndx 1\ndy 2\nNODATA_value -9999\n" + cells}},
         "0\n1\n", 0, run_out(2),
         {{"out.asc", "ncols\t2\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ndx\t1\ndy\t2\nnodata_value\t-9999\n1\t2\n3\t4\n"}}},
        {"cell_centres_and_crlf", {"in.asc", "out.asc"},
         {{"in.asc", "ncols 2\r\nnrows 2\r\nxllcenter 0.5\r\nyllcenter 0.5\r\ncellsize 1\r\n"
                     "NODATA_value -9999\r\n1 2\r\n3 4\r\n"}},
         "0\n1\n", 0, run_out(2),
         // The centre of the lower-left cell is held as its corner, half a cell lower.
         {{"out.asc", "ncols\t2\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\n"
                      "nodata_value\t-9999\n1\t2\n3\t4\n"}}},
        {"byte_order_mark", {"in.asc", "out.asc"}, {{"in.asc", "\xEF\xBB\xBFncols 2\nnrows 2\n"}}, "0\n1\n", 98,
         unrecognised("in.asc"), {}, {"out.asc"}},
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
        {"text_nan_to_double", {"in.asc", "out.dbl", "-f:d"},
         {{"in.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata nan\nnan 15\n"}}, "0\n1\n", 0, run_out(1),
         // NaN equals nothing, and no class exceeds NaN + 1: nothing is counted.
         {{"out.dbl", binary(false, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, -9999, -9999, nan, 15})}}},
        {"text_nan_to_single", {"in.asc", "out.flt", "-f:s"},
         {{"in.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata nan\nnan 15\n"}}, "0\n1\n", 0, run_out(1),
         {{"out.flt", binary(true, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, -9999, -9999, nan, 15})}}},
        {"single_nan_refused", {"in.flt", "out.asc"},
         {{"in.flt", binary(true, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, 0, 0, 1, 2})}}, "0\n1\n", 98, unrecognised("in.flt"), {},
         {"out.asc"}},
        {"double_nan_refused", {"in.dbl", "out.asc"},
         {{"in.dbl", binary(false, {2, 1, 0, 0, 1, nan, 0, 0, 0, 0, 0, 0, 1, 2})}}, "0\n1\n", 98,
         unrecognised("in.dbl"), {}, {"out.asc"}},
        {"text_9999_to_single_pattern", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", text_9999}}, "0\n1\n", 0, run_out(1),
         {{"out.flt", binary(true, {3, 1, 0, 0, 1}) + single_9999 + binary(true, {1, 5, 5, 5, 5}) + single_9999 +
                          single_9999 + binary(true, {5, -9998})}}},
        {"text_9999_to_double_pattern", {"in.asc", "out.dbl", "-f:d"}, {{"in.asc", text_9999}}, "0\n1\n", 0, run_out(1),
         {{"out.dbl", binary(false, {3, 1, 0, 0, 1}) + double_9999 + binary(false, {1, 5, 5, 5, 5}) + double_9999 +
                          double_9999 + binary(false, {5, -9998})}}},
        {"text_9999_spelt_otherwise", {"in.asc", "out.asc"},
         {{"in.asc", "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata -9.999e3\n-9999.0 -9999.5\n"}}, "0\n1\n", 0, run_out(1),
         {{"out.asc", classes_header + "-9999\t-10000\n"}}},
        {"single_pattern_read", {"in.flt", "out.asc"}, {{"in.flt", single_grid(single_9999)}}, "0\n1\n", 0, run_out(1),
         {{"out.asc", classes_header + "1\t2\n"}}},
        {"double_pattern_read", {"in.dbl", "out.asc"}, {{"in.dbl", double_grid(double_9999)}}, "0\n1\n", 0, run_out(1),
         {{"out.asc", classes_header + "1\t2\n"}}},
        {"single_next_to_9999_refused", {"in.flt", "out.asc"}, {{"in.flt", single_grid(single_next)}}, "0\n1\n", 98,
         unrecognised("in.flt"), {}, {"out.asc"}},
        {"double_next_to_9999_refused", {"in.dbl", "out.asc"}, {{"in.dbl", double_grid(double_next)}}, "0\n1\n", 98,
         unrecognised("in.dbl"), {}, {"out.asc"}},
        {"double_with_both_patterns_is_double", {"in.dbl", "out.dbl", "-f:d"}, {{"in.dbl", both}}, "0\n1\n", 0,
         run_out(1), {{"out.dbl", binary(false, {2, 1, both_xll, 0, 1, -9999, 2, 1, 2, 3, 1.5, -9999, 1, 2})}}},
    };
}

// --- Standard input: early ends, words that are not numbers, odd and long replies ----------

std::vector<Case> console_cases()
{
    const std::string no_lower = "lower limit   : \nno number read for the lower limit\n";
    const std::string no_width = "lower limit   : \nclass width : \nno number read for the class width\n";
    const auto lower_fails = [&](const std::string& name, const std::string& answers) {
        return Case{"lower_" + name, {"in.asc", "out.asc"}, {{"in.asc", text_in}}, answers, 1, no_lower,
                    {{"out.asc", text_header_out}}};
    };
    const auto width_fails = [&](const std::string& name, const std::string& answers) {
        return Case{"width_" + name, {"in.asc", "out.asc"}, {{"in.asc", text_in}}, answers, 1, no_width,
                    {{"out.asc", text_header_out}}};
    };
    const auto lower_refused = [&](const std::string& name, const std::string& answers, const std::string& shown) {
        return Case{"lower_" + name, {"in.asc", "out.asc"}, {{"in.asc", text_in}}, answers, 1,
                    "lower limit   : \nnot a number for the lower limit: " + shown + "\n", {{"out.asc", text_header_out}}};
    };
    const auto width_refused = [&](const std::string& name, const std::string& answers, const std::string& shown) {
        return Case{"width_" + name, {"in.asc", "out.asc"}, {{"in.asc", text_in}}, answers, 1,
                    "lower limit   : \nclass width : \nnot a number for the class width: " + shown + "\n",
                    {{"out.asc", text_header_out}, {"in.asc", text_in}}};
    };
    const auto classified = [&](const std::string& name, const std::string& answers, const std::string& rows) {
        return Case{"classified_" + name, {"in.asc", "out.asc"}, {{"in.asc", text_in}}, answers, 0, run_out(2),
                    {{"out.asc", text_header_out + rows}}};
    };
    const std::string retry = retry_prompt("missing/out.asc");
    const std::string long_bad_name(100000, 'n');
    std::string long_good_name;
    while (long_good_name.size() < 3900)
        long_good_name += "./";
    long_good_name += "good.asc";
    return {
        // The input ends before an answer.
        lower_fails("input_empty", ""),
        lower_fails("only_blanks", " \t\r\n\n  \n"),
        width_fails("input_ends_after_lower_no_line_end", "0"),
        width_fails("input_ends_after_lower", "0\n"),
        width_fails("only_blanks_after_lower", "0\n \r\n\t"),
        // Words that are not numbers, or hold only the start of one, or more than a number:
        // the answer is refused, named, and blamed on the question it was given to.
        lower_refused("word", "low\n10\n", "low"),
        lower_refused("sign_only", "-\n10\n", "-"),
        lower_refused("plus_minus", "+-5\n10\n", "+-5"),
        lower_refused("point_only", ".\n10\n", "."),
        lower_refused("exponent_only", "e5\n10\n", "e5"),
        lower_refused("very_long_word", std::string(100000, 'x') + "\n10\n", std::string(64, 'x') + "..."),
        lower_refused("number_then_letters", "10abc\n5\n", "10abc"),
        lower_refused("decimal_comma", "100,5\n50\n", "100,5"),
        lower_refused("decimal_comma_then_width_on_the_line", "100,5 50\n", "100,5"),
        lower_refused("zero_bytes", std::string(10, '\0') + "\n10\n", "??????????"),
        // Longer than any number: refused after max_answer_bytes + 1 bytes (131073), whatever
        // follows (standard input from /dev/zero never ends).
        lower_refused("longer_than_any_number", std::string(131073, '1') + "\n10\n", std::string(64, '1') + "..."),
        lower_refused("zero_bytes_longer_than_any_number", std::string(140000, '\0'), std::string(64, '?') + "..."),
        width_refused("word", "0\nwide\n", "wide"),
        width_refused("decimal_comma", "0\n1,5\n", "1,5"),
        width_refused("number_then_letters", "0\n2abc\n", "2abc"),
        width_refused("percent", "0\n10%\n", "10%"),
        width_refused("unit", "0 50m\n", "50m"),
        width_refused("hexadecimal_prefix_only", "0\n0x\n", "0x"),
        width_refused("longer_than_any_number", "0\n" + std::string(200000, '0') + "\n", std::string(64, '0') + "..."),
        // Numbers in every form a formatted read takes them.
        classified("crlf_and_blanks", "  0\r\n\r\n\t10\r\n", "2\t1\t-9999\n-1\t0\t-2\n"),
        classified("hexadecimal", "0x0\n0xA\n", "2\t1\t-9999\n-1\t0\t-2\n"),
        classified("exponent_and_plus", "+0e0 1e1", "2\t1\t-9999\n-1\t0\t-2\n"),
        classified("both_on_one_line", "0 10\n", "2\t1\t-9999\n-1\t0\t-2\n"),
        classified("number_of_the_longest_answer", std::string(131071, '0') + "0 10", "2\t1\t-9999\n-1\t0\t-2\n"),
        classified("very_long_number", std::string(100000, '0') + "\n10\n", "2\t1\t-9999\n-1\t0\t-2\n"),
        classified("beyond_the_double_range", "1" + std::string(400, '0') + "\n10\n",
                   "-inf\t-inf\t-9999\n-inf\t-inf\t-inf\n"),
        classified("infinite_width", "0\ninf\n", "0\t0\t-9999\n-0\t0\t-0\n"),
        // The retry prompt: the input ends, an empty reply, odd and very long replies.
        {"retry_input_ends", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}}, "", 1, retry, {{"in.asc", text_in}},
         {"missing"}},
        {"retry_empty_reply", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}}, "\n0\n10\n", 1, retry,
         {{"in.asc", text_in}}},
        {"retry_empty_crlf_reply", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}}, "\r\n0\n10\n", 1, retry,
         {{"in.asc", text_in}}},
        {"retry_reply_without_line_end", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}}, "good.asc", 1,
         retry + "\r\n" + no_lower, {{"good.asc", text_header_out}}},
        {"retry_very_long_bad_reply", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}}, long_bad_name + "\n\n", 1,
         retry + "\r\n" + retry_prompt(long_bad_name), {{"in.asc", text_in}}},
        // Longer than any name: its first 131073 bytes are shown, the rest of the line is
        // skipped unstored, and the next line is the next reply.
        {"retry_longer_than_any_name", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}},
         std::string(300000, 'n') + "\ngood.asc\n0\n10\n", 0,
         retry + "\r\n" + retry_prompt(std::string(131073, 'n')) + "\r\n" + run_out(2),
         {{"in.asc", text_in}, {"good.asc", text_out}}},
        {"retry_very_long_good_reply", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}},
         long_good_name + "\n0\n10\n", 0, retry + "\r\n" + run_out(2), {{"good.asc", text_out}}},
        {"retry_reply_with_zero_byte", {"in.asc", "missing/out.asc"}, {{"in.asc", text_in}},
         std::string("good\0.asc\n\n", 11), 1, retry + "\r\n" + retry_prompt("good"), {{"in.asc", text_in}},
         {"good", "good.asc"}},
    };
}

// --- Words longer than a read block -------------------------------------------------------

// Regression: a number longer than the 1 MiB read block was once read as two numbers, so a
// cell of many leading zeros came out as 0 and shifted every later cell.
std::vector<Case> long_word_cases()
{
    const std::string zeros(std::size_t{2} << 20, '0');
    const std::string header = "ncols 2\nnrows 1\nx 0\ny 0\nc 1\nnodata -9999\n";
    return {
        {"cell_of_two_mebibytes", {"in.asc", "out.asc"}, {{"in.asc", header + zeros + "7 8\n"}}, "0\n1\n", 0,
         run_out(1), {{"out.asc", text_header("2", "1") + "7\t8\n"}}},
        {"header_value_of_two_mebibytes", {"in.asc", "out.asc"},
         {{"in.asc", "ncols " + zeros + "2\nnrows 1\nx 0\ny 0\nc 1\nnodata -9999\n7 8\n"}}, "0\n1\n", 0,
         run_out(1), {{"out.asc", text_header("2", "1") + "7\t8\n"}}},
        {"header_word_of_two_mebibytes", {"in.asc", "out.asc"},
         {{"in.asc", "ncols 2\nnrows" + zeros + " 1\nx 0\ny 0\nc 1\nnodata -9999\n7 8\n"}}, "0\n1\n", 0,
         run_out(1), {{"out.asc", text_header("2", "1") + "7\t8\n"}}},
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
    // 3.7 columns read back as 3.7f: three columns still, so the grid is written as before.
    const std::string fractional = text_grid("3.7", "2", "25 10 -9999\n-5 9.5 -10.5\n");
    const std::vector<double> fractional_out =
        joined({3.7, 2, 0, 0, 1, -9999, 5, -2, 2, 0, 0, std::sqrt(2.5)}, e2e::cells_out);
    const auto make_folder = [](const fs::path& dir) { fs::create_directory(dir / "folder"); };
    return {
        // Regression: a folder was read as a file of no bytes, "could not recognise file format".
        {"folder_as_input", {"folder", "out.asc"}, {}, "0\n1\n", 98, "could not open input file folder\n", {},
         {"out.asc"}, make_folder},
        {"folder_as_input_single", {"folder", "out.flt", "-f:s"}, {}, "0\n1\n", 98,
         "could not open input file folder\n", {}, {"out.flt"}, make_folder},
        // Regression: ncols 16777217 was written as 16777216 and a reader lost the last cell of
        // every row. Refused before any cell, the output left empty.
        {"single_ncols_2_pow_24_plus_1", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", wide}}, "0\n1\n", 7,
         cannot_hold("16777217", "1"), {{"in.asc", wide}, {"out.flt", ""}}},
        {"single_nrows_2_pow_24_plus_1", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", tall}}, "0\n1\n", 7,
         cannot_hold("1", "16777217"), {{"in.asc", tall}, {"out.flt", ""}}},
        {"single_nrows_2147483647", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", tallest}}, "0\n1\n", 7,
         cannot_hold("1", "2147483647"), {{"in.asc", tallest}, {"out.flt", ""}}},
        // Counts a float holds exactly pass the check (the grid then ends early, as any).
        {"single_ncols_2_pow_24_plus_2", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", even}}, "0\n1\n", 5,
         row_read_error("in.asc", 1, 2), {{"in.asc", even}}},
        {"single_ncols_fractional", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", fractional}}, "0\n10\n", 0,
         run_out(2), {{"in.asc", fractional}, {"out.flt", binary(true, fractional_out)}}},
        // Text and double outputs state any count.
        {"text_ncols_2_pow_24_plus_1", {"in.asc", "out.asc"}, {{"in.asc", wide}}, "0\n1\n", 5,
         row_read_error("in.asc", 1, 2), {{"in.asc", wide}, {"out.asc", text_header("16777217", "1")}}},
        {"double_nrows_2_pow_24_plus_1", {"in.asc", "out.dbl", "-f:d"}, {{"in.asc", tall}}, "0\n1\n", 5,
         row_read_error("in.asc", 3, 0), {{"in.asc", tall}}},
    };
}

// Grids of one column: rows are gathered into large writes, yet a failure names the exact row
// (and value) it hit after the dots of exactly the rows in the file, and a short input keeps
// every row before it.
std::vector<Case> narrow_grid_cases()
{
    const int rows = 3000;
    std::string cells;
    for (int r = 0; r < rows; ++r)
        cells += "15\n";
    const std::string head = "ncols 1\nnrows " + std::to_string(rows) + "\nx 0\ny 0\nc 1\nn -9999\n";
    const std::string grid = head + cells;
    const std::string header_out = text_header("1", std::to_string(rows));
    std::string text_rows;
    for (int r = 0; r < rows; ++r)
        text_rows += "1\n";
    const std::string cut_grid = head + cells.substr(0, 3 * 1700);
    const auto text_size = static_cast<int>(e2e::text_mode(header_out).size());
    const int text_row = e2e::windows_expected() ? 3 : 2;
    const auto dots = [](int n) { return std::string(static_cast<std::size_t>(n), '.'); };
    std::vector<Case> cases = {
        // 1024 bytes: the header, then as many rows of "1\n" as fit.
        {"text_size_limit", {"in.asc", "out.asc"}, {{"in.asc", grid}}, "0\n10\n", 6,
         prompts + dots((1024 - text_size) / text_row) + "error writing row " +
             std::to_string((1024 - text_size) / text_row + 1) + " in out.asc\n",
         {{"in.asc", grid}}},
        // 48 header bytes and rows of 4: 244 rows fit, the 245th gets no value.
        {"single_size_limit", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", grid}}, "0\n10\n", 6,
         prompts + dots(244) + "error writing row 245, col 1 in out.flt\n", {{"in.asc", grid}}},
        // 96 header bytes and rows of 8: 116 rows fit.
        {"double_size_limit", {"in.asc", "out.dbl", "-f:d"}, {{"in.asc", grid}}, "0\n10\n", 6,
         prompts + dots(116) + "error writing row 117 in out.dbl\n", {{"in.asc", grid}}},
    };
    for (Case& c : cases)
        c.size_limit_kib = 1;
    cases.push_back({"text_whole", {"in.asc", "out.asc"}, {{"in.asc", grid}}, "0\n10\n", 0, run_out(rows),
                     {{"in.asc", grid}, {"out.asc", header_out + text_rows}}});
    cases.push_back({"text_cut_after_row_1700", {"in.asc", "out.asc"}, {{"in.asc", cut_grid}}, "0\n10\n", 5,
                     prompts + dots(1700) + "error reading from in.asc in row 1701 (0 values read)\n",
                     {{"in.asc", cut_grid}, {"out.asc", header_out + text_rows.substr(0, 2 * 1700)}}});
    std::vector<double> single_rows = {1, static_cast<double>(rows), 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0};
    single_rows.resize(12 + 1700, 1);
    cases.push_back({"single_cut_after_row_1700", {"in.asc", "out.flt", "-f:s"}, {{"in.asc", cut_grid}}, "0\n10\n", 5,
                     prompts + dots(1700) + "error reading from in.asc in row 1701 (0 values read)\n",
                     {{"in.asc", cut_grid}, {"out.flt", binary(true, single_rows)}}});
    return cases;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Whether a run with these arguments writes a text grid: no third argument with "-f:" whose
// first ':' is followed by 's' or 'd'.
bool writes_text(const std::vector<std::string>& args)
{
    if (args.size() < 3 || args[2].find("-f:") == std::string::npos)
        return true;
    const char chosen = args[2][args[2].find(':') + 1];
    return chosen != 's' && chosen != 'd';
}

class FaultTable : public ::testing::TestWithParam<Case> {};

TEST_P(FaultTable, StatusOutputAndFiles)
{
    const Case& c = GetParam();
    const fs::path dir = e2e::fresh_dir("faults_" + c.name);
    for (const auto& [name, bytes] : c.inputs)
        e2e::write_file(dir / name, bytes);
    if (c.setup)
        c.setup(dir);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg.rfind("@DIR@", 0) == 0)
            arg = dir.string() + arg.substr(5);
    }
    std::string out = c.out;
    for (std::size_t at; (at = out.find("@DIR@")) != std::string::npos;)
        out.replace(at, 5, dir.string());
    out = e2e::text_mode(out);
    const std::string launcher = e2e::gridbin_launcher();
    if (c.size_limit_kib >= 0) {
        // bash counts the limit in KiB; a write beyond it fails (SIGXFSZ ignored) as on a full disk.
        const std::string limited = "bash -c 'ulimit -f " + std::to_string(c.size_limit_kib) +
                                    " && trap \"\" XFSZ && exec \"$0\" \"$@\"' " + launcher;
        setenv("GRIDBIN_LAUNCHER", limited.c_str(), 1);
    }
    const e2e::Outcome outcome = e2e::run_gridbin(dir, args, c.answers);
    if (c.size_limit_kib >= 0)
        setenv("GRIDBIN_LAUNCHER", launcher.c_str(), 1);
    // Standard error shows what a launcher (an emulator) had to say about a failed run.
    EXPECT_EQ(outcome.status, c.status) << "standard error:\n" << outcome.err;
    // Compared by hand: a 100000-character name makes gtest's diff of the texts very slow.
    EXPECT_TRUE(outcome.out == out) << "standard output:\n"
                                    << outcome.out.substr(0, 2000) << "\nstandard error:\n" << outcome.err;
    if (launcher.empty()) {
        EXPECT_EQ(outcome.err, "");
    }
    for (const auto& [name, bytes] : c.outputs) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        // What the run wrote is in its output encoding; an input, or a link to one, holds the
        // bytes it was written with.
        const std::string& written = bytes;
        const bool input = std::any_of(c.inputs.begin(), c.inputs.end(),
                                       [&](const auto& file) { return file.second == written; });
        const std::string expected = !input && writes_text(c.args) ? e2e::text_mode(bytes) : bytes;
        EXPECT_TRUE(e2e::read_file(dir / name) == expected) << name;
    }
    for (const std::string& name : c.absent)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(Unwritable, FaultTable, ::testing::ValuesIn(unwritable_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(DiskFillsUp, FaultTable, ::testing::ValuesIn(disk_fills_up_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(SameFile, FaultTable, ::testing::ValuesIn(same_file_cases()), case_name);
#endif
INSTANTIATE_TEST_SUITE_P(CutText, FaultTable, ::testing::ValuesIn(cut_cases("text")), case_name);
INSTANTIATE_TEST_SUITE_P(CutSingle, FaultTable, ::testing::ValuesIn(cut_cases("single")), case_name);
INSTANTIATE_TEST_SUITE_P(CutDouble, FaultTable, ::testing::ValuesIn(cut_cases("double")), case_name);
INSTANTIATE_TEST_SUITE_P(HeaderLimits, FaultTable, ::testing::ValuesIn(limit_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ForeignHeaders, FaultTable, ::testing::ValuesIn(foreign_header_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Nodata, FaultTable, ::testing::ValuesIn(nodata_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Console, FaultTable, ::testing::ValuesIn(console_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(LongWords, FaultTable, ::testing::ValuesIn(long_word_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(RefusedInputs, FaultTable, ::testing::ValuesIn(refused_input_cases()), case_name);
#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(NarrowGrids, FaultTable, ::testing::ValuesIn(narrow_grid_cases()), case_name);
#endif

// Regression: the row reader's fast loop took a number that ran into a word cut at the 64 MiB
// limit, so a glued "1-000..." of 70 MiB came out as the cells 1, -0 and the rest of the zeros,
// with status 0. (A test of its own: the 70 MiB are made only when it runs.)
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

// Regression: the probe reads the first bytes, and a pipe cannot give them again. A text grid
// through a named pipe was reopened by name and waited for ever for another writer; a binary
// grid was read on from byte 96, its cells taken for its header, and ended with status 0.
// Such an input is now refused as one that cannot be opened.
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
    std::thread watchdog([&] {
        for (int tick = 0; tick < 200 && !done; ++tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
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
