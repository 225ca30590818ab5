// Both programs run in-process through their library entries, as main runs them: the status,
// everything printed and the bytes of the files written.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/gridbin/run.h"
#include "app/vrt/vrt_run.h"
#include "expected_texts.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_files::contents;
using testing_files::file_with;

// A folder of its own for each test, emptied before and removed after.
class ProgramEntry : public ::testing::Test {
protected:
    // The folder takes the running test's name, so tests of different names never share files.
    // Clearing comes first because a run that was killed skips TearDown and leaves its files
    // behind; remove_all accepts a folder that isn't there.
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (std::string("gridbin_entry_") + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // GoogleTest calls this even when an ASSERT ended the test body early, so a failing test
    // leaves no folder either.
    void TearDown() override { fs::remove_all(folder); }

    // Used for the arguments as well as the expected messages, so a path the program prints back
    // compares equal whatever the temporary folder is on this system.
    std::string path(const char* name) const { return (folder / name).string(); }

    void write_file(const char* name, const std::string& bytes) const
    {
        // Binary mode keeps the bytes as given: in text mode Windows would put a carriage return
        // before each 0x0A byte, shifting everything after it in a double grid.
        std::FILE* file = std::fopen(path(name).c_str(), "wb");
        // ASSERT needs a function returning void, and it leaves only this function: the calling
        // test goes on after the failure is recorded.
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // Reads in binary, so line ends come back as they stand in the file. An absent file gives a
    // text no expected output equals, which tells it apart from an empty one.
    std::string read_file(const std::string& name) const
    {
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (!file)
            return "(none)";
        std::string bytes = contents(file);
        std::fclose(file);
        return bytes;
    }

    fs::path folder;
};

struct Printed {
    int status;
    std::string out;
};

// Takes the arguments by value because the program name is inserted in front of them. The answers
// are served from a file in place of typed input.
Printed run_gridbin(std::vector<std::string> arguments, const std::string& answers)
{
    arguments.insert(arguments.begin(), "gridbin");
    // These pointers borrow from the strings in arguments, so they are collected only after the
    // insertion, which can move the strings, and arguments must stay unchanged until the run
    // returns.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // As for main, a null pointer closes the list but isn't counted: the count passed on is
    // arguments.size(), not argv.size().
    argv.push_back(nullptr);
    std::FILE* in = file_with(answers);
    std::FILE* out = std::tmpfile();
    const int status = app::run(static_cast<int>(arguments.size()), argv.data(), in, out);
    // The output has to be read before it is closed, since a tmpfile is deleted on closing.
    Printed printed{status, contents(out)};
    std::fclose(in);
    std::fclose(out);
    return printed;
}

// The same arrangement as run_gridbin, without an input stream, as vrt_run takes none.
Printed run_vrt(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "gridbin-vrt");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    const int status = app::vrt_run(static_cast<int>(arguments.size()), argv.data(), out);
    Printed printed{status, contents(out)};
    std::fclose(out);
    return printed;
}

// The little-endian bytes of 64-bit values, built by hand rather than by the writer.
std::string doubles(std::initializer_list<double> values)
{
    std::string bytes;
    for (double value : values) {
        // Shifting the integer gives the low byte first whatever the byte order of the machine.
        // 1.0 is 0x3FF0000000000000, so it becomes six zero bytes, then F0, then 3F.
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// Line ends as a text output holds them on this system.
std::string text_file(std::string text)
{
#ifdef _WIN32
    // read_file doesn't translate line ends, so the expected text must carry the \r that a text
    // stream adds before each \n here.
    std::string wrapped;
    for (char c : text) {
        if (c == '\n')
            wrapped += '\r';
        wrapped += c;
    }
    text = wrapped;
#endif
    return text;
}

// Two rows of three cells, one of them nodata. With lower limit 0 and class width 10, the values
// 5, 25, 15, 35 and 0 fall in classes 0, 2, 1, 3 and 0.
const char* const grid_text = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                              "nodata_value -9999\n5 -9999 25\n15 35 0\n";
using expected::usage;
// The answers don't show up here, because they are read from a separate stream and only what the
// program prints is captured.
const char* const dialogue = "lower limit   : \nclass width : \n..\n";

TEST_F(ProgramEntry, GridbinWritesTheClassesOfATextGrid)
{
    write_file("in.asc", grid_text);
    // The answers are the lower limit, then the class width, in the order of the prompts. The
    // nodata cell must come out as -9999, not as a class.
    const Printed printed = run_gridbin({path("in.asc"), path("out.asc")}, "0\n10\n");
    EXPECT_EQ(printed.status, app::status_ok);
    EXPECT_EQ(printed.out, dialogue);
    EXPECT_EQ(read_file(path("out.asc")),
              text_file("ncols\t3\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\n"
                        "nodata_value\t-9999\n0\t-9999\t2\n1\t3\t0\n"));
}

TEST_F(ProgramEntry, GridbinWritesADoubleGridWithItsStatistics)
{
    write_file("in.asc", grid_text);
    // The expected file is twelve header values, the last six being count, minimum, maximum, sum,
    // mean and deviation, followed by the six cells. The nodata cell is stored but not counted,
    // hence 5 rather than 6.
    const Printed printed = run_gridbin({path("in.asc"), path("out.dbl"), "-f:d"}, "0\n10\n");
    EXPECT_EQ(printed.status, app::status_ok);
    EXPECT_EQ(printed.out, dialogue);
    // classes 0 2 1 3 0 counted: sum 6, mean 1.2, sample deviation sqrt((14 - 36 / 5) / 4)
    EXPECT_EQ(read_file(path("out.dbl")),
              doubles({3, 2, 0, 0, 1, -9999, 5, 0, 3, 6, 1.2, 1.3038404810405297}) +
                  doubles({0, -9999, 2, 1, 3, 0}));
}

TEST_F(ProgramEntry, GridbinStatusesAndMessages)
{
    write_file("in.asc", grid_text);
    const std::string missing = path("missing.asc");
    // arguments, answers, status, everything printed
    const struct {
        std::vector<std::string> arguments;
        const char* answers;
        int status;
        // The text also shows how far a run got: a missing input is reported before any prompt,
        // "abc" stops it before the class width is asked for, and answers that end after one line
        // stop it at the second prompt.
        std::string out;
    } cases[] = {
        {{"--help"}, "", app::status_ok, expected::help},
        {{}, "", app::status_failed, usage},
        {{path("in.asc")}, "", app::status_failed, usage},
        {{missing, path("out.asc")}, "", app::status_bad_input,
         "could not open input file " + missing + "\n"},
        {{path("in.asc"), path("out.asc")}, "abc\n", app::status_failed,
         "lower limit   : \nnot a number for the lower limit: abc\n"},
        {{path("in.asc"), path("out.asc")}, "0\n", app::status_failed,
         "lower limit   : \nclass width : \nno number read for the class width\n"},
    };
    for (const auto& c : cases) {
        const Printed printed = run_gridbin(c.arguments, c.answers);
        // The expected text is added to a failure to show which case it was, as the cases have no
        // names.
        EXPECT_EQ(printed.status, c.status) << c.out;
        EXPECT_EQ(printed.out, c.out);
    }
}

TEST_F(ProgramEntry, VrtDescribesADoubleGridThatGridbinWrote)
{
    write_file("in.asc", grid_text);
    // An ASSERT, since without this grid nothing below has anything to describe.
    ASSERT_EQ(run_gridbin({path("in.asc"), path("out.dbl"), "-f:d"}, "0\n10\n").status, 0);
    const Printed printed = run_vrt({path("out.dbl")});
    EXPECT_EQ(printed.status, app::vrt_status_ok);
    EXPECT_EQ(printed.out, "");
    // The top edge is yllcorner + nrows * cellsize = 0 + 2 * 1 = 2, with rows stepping down by -1.
    // Cells start after twelve 8-byte header values, at 96, and a row of three takes 24 bytes. The
    // statistics are those in the grid's header.
    EXPECT_EQ(read_file(path("out.dbl.vrt")),
              "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">\n"
              "  <GeoTransform>0, 1, 0, 2, 0, -1</GeoTransform>\n"
              "  <VRTRasterBand dataType=\"Float64\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
              "    <Metadata>\n"
              "      <MDI key=\"cell_count\">5</MDI>\n"
              "      <MDI key=\"min_value\">0</MDI>\n"
              "      <MDI key=\"max_value\">3</MDI>\n"
              "      <MDI key=\"value_sum\">6</MDI>\n"
              "      <MDI key=\"mean_value\">1.2</MDI>\n"
              "      <MDI key=\"std_dev\">1.3038404810405297</MDI>\n"
              "    </Metadata>\n"
              "    <NoDataValue>-9999</NoDataValue>\n"
              "    <SourceFilename relativeToVRT=\"1\">out.dbl</SourceFilename>\n"
              "    <ImageOffset>96</ImageOffset>\n"
              "    <PixelOffset>8</PixelOffset>\n"
              "    <LineOffset>24</LineOffset>\n"
              "    <ByteOrder>LSB</ByteOrder>\n"
              "  </VRTRasterBand>\n"
              "</VRTDataset>\n");
}

TEST_F(ProgramEntry, VrtStatusesAndMessages)
{
    write_file("in.asc", grid_text);
    // A double header cut short: nodata -9999 in its place, but not twelve whole values.
    write_file("cut.dbl", doubles({3, 2, 0, 0, 1, -9999, 0}));
    // A header of no rows, whole.
    write_file("empty.dbl", doubles({3, 0, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0}));
    write_file("odd.bin", "not a grid at all");
    const std::string missing = path("missing.dbl");
    const std::string vrt_usage =
        "gridbin-vrt: writes a GDAL VRT that opens a single or double grid of gridbin\n"
        "usage : gridbin-vrt <grid> [<vrt>] [-f:s|d]\n"
        "<vrt> defaults to <grid>.vrt; -f:s|d names the encoding when the nodata value is not "
        "-9999 and the file size does not tell it\n";
    // arguments, status, everything printed, the VRT file afterwards
    const struct {
        std::vector<std::string> arguments;
        int status;
        // In the last case the output names the grid itself, yet the lack of cells is what gets
        // reported, so that check has to come before the refusal to overwrite the grid.
        std::string out;
    } cases[] = {
        {{"-h"}, app::vrt_status_ok, vrt_usage},
        {{}, app::vrt_status_failed, vrt_usage},
        {{"a", "b", "c"}, app::vrt_status_failed, vrt_usage},
        {{missing}, app::vrt_status_bad_input, "could not open input file " + missing + "\n"},
        {{path("in.asc")}, app::vrt_status_bad_input,
         path("in.asc") + " is a text grid, which GDAL opens as it is\n"},
        {{path("odd.bin")}, app::vrt_status_bad_input,
         "could not recognise file format (single or double) for " + path("odd.bin") + "\n"},
        {{path("cut.dbl")}, app::vrt_status_failed,
         "error reading file header from " + path("cut.dbl") + "\n"},
        {{path("empty.dbl")}, app::vrt_status_no_cells,
         "no cells to describe in " + path("empty.dbl") + ": ncols 3, nrows 0\n"},
        {{path("empty.dbl"), path("empty.dbl"), "-f:d"}, app::vrt_status_no_cells,
         "no cells to describe in " + path("empty.dbl") + ": ncols 3, nrows 0\n"},
    };
    for (const auto& c : cases) {
        const Printed printed = run_vrt(c.arguments);
        EXPECT_EQ(printed.status, c.status) << c.out;
        EXPECT_EQ(printed.out, c.out);
    }
    // Checked once all cases have run: a refused grid must leave no VRT under its default name,
    // not even an empty one.
    for (const char* name : {"in.asc.vrt", "odd.bin.vrt", "cut.dbl.vrt", "empty.dbl.vrt"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
}

TEST_F(ProgramEntry, VrtNeverReplacesTheGridItDescribes)
{
    // A whole one-cell grid, so the run gets past the header and no-cells checks and the output
    // name is the only reason left to refuse.
    const std::string grid = doubles({1, 1, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0}) + doubles({7});
    write_file("g.dbl", grid);
    const Printed printed = run_vrt({path("g.dbl"), path("g.dbl")});
    EXPECT_EQ(printed.status, app::vrt_status_write_failed);
    EXPECT_EQ(printed.out, "error writing " + path("g.dbl") + ": it is the grid itself\n");
    // The message alone wouldn't show that the grid survived: opening it for writing before the
    // refusal would already have emptied it.
    EXPECT_EQ(read_file(path("g.dbl")), grid);
}

}  // namespace
