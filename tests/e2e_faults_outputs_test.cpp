// End-to-end fault tables of outputs: the real gridbin executable writing where it cannot (a
// full device, a disk that fills up part way, names that cannot be created) and onto its own
// input under another name. Each case states the exit status, the exact standard output and
// the exact bytes of the files afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e_grids.h"
#include "e2e_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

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
        cases.push_back({.name = std::string(in) + "_to_full_text", .args = {in_file, "/dev/full", "-f:t"},
                         .inputs = {{in_file, grid_in(in)}}, .answers = "0\n10\n",
                         .status = 4, .out = header_fail, .outputs = {{in_file, grid_in(in)}}});
        cases.push_back({.name = std::string(in) + "_to_full_double", .args = {in_file, "/dev/full", "-f:d"},
                         .inputs = {{in_file, grid_in(in)}}, .answers = "0\n10\n",
                         .status = 6,
                         .out = header_fail + prompts + "error writing row 1 in /dev/full\n",
                         .outputs = {{in_file, grid_in(in)}}});
        cases.push_back({.name = std::string(in) + "_to_full_single", .args = {in_file, "/dev/full", "-f:s"},
                         .inputs = {{in_file, grid_in(in)}}, .answers = "0\n10\n",
                         .status = 6,
                         .out = header_fail + prompts + "error writing row 1, col 1 in /dev/full\n",
                         .outputs = {{in_file, grid_in(in)}}});
    }
    // With nothing to write but the header, the header or the statistics tell the failure.
    cases.push_back({.name = "no_rows_to_full_text", .args = {"in.asc", "/dev/full"},
                     .inputs = {{"in.asc", no_rows_text}}, .answers = "0\n10\n", .status = 4,
                     .out = header_fail});
    cases.push_back({.name = "no_rows_to_full_double", .args = {"in.asc", "/dev/full", "-f:d"},
                     .inputs = {{"in.asc", no_rows_text}}, .answers = "0\n10\n", .status = 4,
                     .out = header_fail + run_out(0) + header_fail});
    cases.push_back({.name = "no_rows_to_full_single", .args = {"in.asc", "/dev/full", "-f:s"},
                     .inputs = {{"in.asc", no_rows_text}}, .answers = "0\n10\n", .status = 4,
                     .out = header_fail + run_out(0) + header_fail});
    cases.push_back({.name = "no_columns_to_full_double", .args = {"in.asc", "/dev/full", "-f:d"},
                     .inputs = {{"in.asc", no_columns_text}}, .answers = "0\n10\n", .status = 4,
                     .out = header_fail + run_out(2) + header_fail});
    cases.push_back({.name = "no_columns_to_full_single", .args = {"in.asc", "/dev/full", "-f:s"},
                     .inputs = {{"in.asc", no_columns_text}}, .answers = "0\n10\n", .status = 4,
                     .out = header_fail + run_out(2) + header_fail});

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
            cases.push_back({.name = label + "_" + out + "_empty_reply", .args = {"in.asc", name, option_of(out)},
                             .inputs = {{"in.asc", text_in}}, .answers = "\n0\n10\n",
                             .status = 1, .out = retry_prompt(name),
                             .outputs = {{"in.asc", text_in}},
                             .setup = [](const fs::path& dir) { fs::create_directory(dir / "folder"); }});
            cases.push_back({.name = label + "_" + out + "_input_ends", .args = {"in.asc", name, option_of(out)},
                             .inputs = {{"in.asc", text_in}}, .status = 1,
                             .out = retry_prompt(name), .outputs = {{"in.asc", text_in}},
                             .setup = [](const fs::path& dir) { fs::create_directory(dir / "folder"); }});
            cases.push_back({.name = label + "_" + out + "_then_good_name", .args = {"in.asc", name, option_of(out)},
                             .inputs = {{"in.asc", text_in}},
                             .answers = "good.grd\n0\n10\n",
                             .out = retry_prompt(name) + "\r\n" + run_out(2),
                             .outputs = {{"in.asc", text_in}, {"good.grd", grid_out(out)}},
                             .setup = [](const fs::path& dir) { fs::create_directory(dir / "folder"); }});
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
        {.name = "text_at_row_5", .args = {"in.asc", "out.grd", "-f:t"}, .inputs = {{"in.asc", wide}},
         .answers = "0\n1\n", .status = 6, .out = prompts + "....error writing row 5 in out.grd\n"},
        // 48 + 2 x 400 bytes fit, then 44 values of the third row.
        // (Under Wine a write cut short by the limit fails as a whole, and the C library then
        // counts none of the row's values as written, though the file holds the first 44.)
        {.name = "single_at_row_3_col_45", .args = {"in.asc", "out.grd", "-f:s"}, .inputs = {{"in.asc", wide}},
         .answers = "0\n1\n", .status = 6,
         .out = prompts + (e2e::windows_expected() ? "..error writing row 3, col 1 in out.grd\n"
                                                   : "..error writing row 3, col 45 in out.grd\n")},
        {.name = "double_at_row_2", .args = {"in.asc", "out.grd", "-f:d"}, .inputs = {{"in.asc", wide}},
         .answers = "0\n1\n", .status = 6, .out = prompts + ".error writing row 2 in out.grd\n"},
        // Room for everything: the statistics are rewritten in place and the run succeeds.
        {.name = "single_fits", .args = {"in.asc", "out.grd", "-f:s"}, .inputs = {{"in.asc", text_in}},
         .answers = "0\n10\n", .out = run_out(2), .outputs = {{"out.grd", grid_out("single")}}},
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
            cases.push_back({.name = std::string(encoding) + "_" + label, .args = {in, name, option},
                             .inputs = {{in, bytes}}, .answers = "\n", .status = 1,
                             .out = retry_prompt(name),
                             .outputs = {{in, bytes}, {"hard.grd", bytes}},
                             .setup = links});
        }
        // Refused again when typed at the prompt, then a good name goes through.
        cases.push_back({.name = std::string(encoding) + "_typed_at_prompt", .args = {in, "missing/out.grd", option},
                         .inputs = {{in, bytes}}, .answers = "hard.grd\nout.grd\n0\n10\n",
                         .out = retry_prompt("missing/out.grd") + "\r\n" + retry_prompt("hard.grd") + "\r\n" +
                                run_out(2),
                         .outputs = {{in, bytes}, {"hard.grd", bytes}, {"out.grd", grid_out(encoding)}},
                         .setup = links});
    }
    return cases;
}

// The input's own .prj and the file standard output writes to are refused as outputs as the
// input is: the one holds the input's coordinate system, the other the messages. (The harness
// sends standard output to the case folder's .stdout.)
std::vector<Case> kept_file_cases()
{
    const std::string prj = "GEOGCS[\"GCS_WGS_1984\"]";
    std::vector<Case> cases;
    const auto links = [](const fs::path& dir) {
        fs::create_directory(dir / "sub");
        fs::create_symlink("dem.prj", dir / "link.prj");
        fs::create_hard_link(dir / "dem.prj", dir / "hard.prj");
    };
    const std::pair<std::string, std::string> spellings[] = {
        {"as_named", "dem.prj"}, {"dot", "./dem.prj"}, {"dot_dot", "sub/../dem.prj"},
        {"symlink", "link.prj"}, {"hard_link", "hard.prj"}};
    for (const auto& [label, name] : spellings) {
        cases.push_back({.name = "input_prj_" + label, .args = {"dem.asc", name},
                         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "\n", .status = 1,
                         .out = retry_prompt(name), .outputs = {{"dem.prj", prj}, {"dem.asc", text_in}},
                         .setup = links});
    }
    cases.push_back({.name = "input_prj_then_good_name", .args = {"dem.asc", "dem.prj", "-f:d"},
                     .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "good.dbl\n0\n10\n",
                     .out = retry_prompt("dem.prj") + "\r\n" + run_out(2),
                     .outputs = {{"dem.prj", prj}, {"good.dbl", grid_out("double")}, {"good.prj", prj}}});
    // Wine cannot tell the file behind a standard output it inherited from Linux
    // (GetFileInformationByHandle fails there), so these run on the native build only.
    if (windows_expected())
        return cases;
    for (const std::string name : {".stdout", "/dev/stdout"}) {
        cases.push_back({.name = name == ".stdout" ? "standard_output_by_name" : "standard_output_dev_stdout",
                         .args = {"dem.asc", name},
                         .inputs = {{"dem.asc", text_in}, {"dem.prj", prj}}, .answers = "\n", .status = 1,
                         .out = retry_prompt(name), .outputs = {{"dem.asc", text_in}},
                         .absent = {".stdout.prj", "/dev/stdout.prj"}});
    }
    return cases;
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
    const int text_fitting = (1024 - text_size) / text_row;
    const auto dots = [](int n) { return std::string(static_cast<std::size_t>(n), '.'); };
    std::vector<Case> cases = {
        // 1024 bytes: the header, then as many rows of "1\n" as fit.
        {.name = "text_size_limit", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", grid}},
         .answers = "0\n10\n", .status = 6,
         .out = prompts + dots(text_fitting) + "error writing row " + std::to_string(text_fitting + 1) +
                " in out.asc\n",
         .outputs = {{"in.asc", grid}}},
        // 48 header bytes and rows of 4: 244 rows fit, the 245th gets no value.
        {.name = "single_size_limit", .args = {"in.asc", "out.flt", "-f:s"}, .inputs = {{"in.asc", grid}},
         .answers = "0\n10\n", .status = 6,
         .out = prompts + dots(244) + "error writing row 245, col 1 in out.flt\n",
         .outputs = {{"in.asc", grid}}},
        // 96 header bytes and rows of 8: 116 rows fit.
        {.name = "double_size_limit", .args = {"in.asc", "out.dbl", "-f:d"}, .inputs = {{"in.asc", grid}},
         .answers = "0\n10\n", .status = 6,
         .out = prompts + dots(116) + "error writing row 117 in out.dbl\n", .outputs = {{"in.asc", grid}}},
    };
    for (Case& c : cases)
        c.size_limit_kib = 1;
    cases.push_back({.name = "text_whole", .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", grid}},
                     .answers = "0\n10\n", .out = run_out(rows),
                     .outputs = {{"in.asc", grid}, {"out.asc", header_out + text_rows}}});
    cases.push_back({.name = "text_cut_after_row_1700", .args = {"in.asc", "out.asc"},
                     .inputs = {{"in.asc", cut_grid}}, .answers = "0\n10\n", .status = 5,
                     .out = prompts + dots(1700) + "error reading from in.asc in row 1701 (0 values read)\n",
                     .outputs = {{"in.asc", cut_grid}, {"out.asc", header_out + text_rows.substr(0, 2 * 1700)}}});
    std::vector<double> single_rows = {1, static_cast<double>(rows), 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0};
    single_rows.resize(12 + 1700, 1);
    cases.push_back({.name = "single_cut_after_row_1700", .args = {"in.asc", "out.flt", "-f:s"},
                     .inputs = {{"in.asc", cut_grid}}, .answers = "0\n10\n", .status = 5,
                     .out = prompts + dots(1700) + "error reading from in.asc in row 1701 (0 values read)\n",
                     .outputs = {{"in.asc", cut_grid}, {"out.flt", binary(true, single_rows)}}});
    return cases;
}
#endif

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(Unwritable, FaultTable, ::testing::ValuesIn(unwritable_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(DiskFillsUp, FaultTable, ::testing::ValuesIn(disk_fills_up_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(SameFile, FaultTable, ::testing::ValuesIn(same_file_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(KeptFiles, FaultTable, ::testing::ValuesIn(kept_file_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(NarrowGrids, FaultTable, ::testing::ValuesIn(narrow_grid_cases()), case_name);
#endif

}  // namespace
}  // namespace e2e
