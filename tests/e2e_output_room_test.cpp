// The room an output takes on the disk: gridbin asks the file system for a text or binary
// output's blocks ahead of its writes, and gives back those it did not fill, so that the output
// takes no more room than its bytes -- after a run that succeeded and after one that stopped part
// way, on one thread and on several.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_runner.h"

#ifndef _WIN32
#include <sys/stat.h>

namespace {

struct RoomCase {
    std::string name;
    std::vector<std::string> args;  // after in.asc
    std::string input;
    std::string prefix;             // environment
    bool succeeds;
};

void PrintTo(const RoomCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows of cells "1.25 2.5 ..." and, when `bad_last`, a word that is no number in the last row.
std::string grid(int columns, int rows, bool bad_last)
{
    std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool bad = bad_last && r + 1 == rows && c == columns / 2;
            text += bad ? "x" : std::to_string(c % 97) + ".25";
            text += c + 1 < columns ? " " : "\n";
        }
    }
    return text;
}

std::vector<RoomCase> room_cases()
{
    const std::string good = grid(300, 200, false);
    const std::string bad = grid(300, 200, true);
    const std::string threads = "GRIDBIN_THREADS_SPLIT=0,4096";
    return {
        {"text", {"out.asc"}, good, "", true},
        {"double", {"out.dbl", "-f:d"}, good, "", true},
        {"single", {"out.flt", "-f:s"}, good, "", true},
        {"text_stopped_by_a_bad_cell", {"out.asc"}, bad, "", false},
        {"double_stopped_by_a_bad_cell", {"out.dbl", "-f:d"}, bad, "", false},
        {"text_on_four_threads", {"out.asc", "--threads", "4"}, good, threads, true},
        {"double_on_four_threads_stopped", {"out.dbl", "-f:d", "--threads", "4"}, bad, threads, false},
    };
}

class OutputRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(OutputRoom, NoBlocksBeyondTheBytes)
{
    const RoomCase& c = GetParam();
    const auto dir = e2e::fresh_dir("output_room_" + c.name);
    e2e::write_file(dir / "in.asc", c.input);
    std::vector<std::string> args = {"in.asc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-l", "0", "-w", "10", "-q"});
    const e2e::Outcome run = e2e::run_gridbin(dir, args, "", c.prefix);
    EXPECT_EQ(run.status == 0, c.succeeds) << run.out << run.err;
    struct stat info {};
    ASSERT_EQ(stat((dir / c.args.front()).c_str(), &info), 0);
    ASSERT_GT(info.st_size, 0);
    // The blocks of the bytes, a block more for the last part one; the blocks asked for ahead of
    // the writes (8 MiB) would be far beyond.
    const long long room = static_cast<long long>(info.st_blocks) * 512;
    EXPECT_LE(room, static_cast<long long>(info.st_size) + 64 * 1024) << "size " << info.st_size;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputRoom, testing::ValuesIn(room_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

#endif
