// Which grids the row pipeline takes on threads (grid/pipeline/parallel_rows.h), and that a
// grid taken so gives the one-thread bytes and statistics bit for bit. The end-to-end table
// (e2e_threads_test.cpp) holds every case against the one-thread run; this holds that the
// threads are really taken there.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "grid/grid_file.h"
#include "grid/pipeline/row_pipeline.h"
#include "test_files.h"

namespace {

void set_split(const char* value)
{
#ifdef _WIN32
    _putenv_s("GRIDBIN_THREADS_SPLIT", value ? value : "");
#else
    if (value)
        setenv("GRIDBIN_THREADS_SPLIT", value, 1);
    else
        unsetenv("GRIDBIN_THREADS_SPLIT");
#endif
}

std::string text_grid()
{
    std::string text = "ncols 7\nnrows 30\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int i = 0; i < 7 * 30; ++i)
        text += (i % 13 == 0 ? std::string("-9999") : std::to_string(i * 37 % 1000) + ".25") + (i % 7 == 6 ? "\n" : " ");
    return text;
}

struct Classified {
    bool threads = false;  // the pipeline took threads
    std::string output;
    RunningStats stats;
};

// `bytes` (a grid of `encoding`) classified into a text output with `threads` threads.
Classified classify(const std::string& bytes, grid::GridEncoding encoding, int threads)
{
    std::FILE* in = testing_files::file_with(bytes);
    std::FILE* out = std::tmpfile();
    grid::GridReader reader = grid::grid_reader_open(in, encoding);
    grid::GridHeader header;
    grid::CellSides sides;
    Classified result;
    EXPECT_TRUE(grid::read_grid_header(reader, header, sides));
    grid::GridWriter writer = grid::grid_writer_open(out, grid::GridEncoding::text);
    EXPECT_TRUE(grid::write_grid_header(writer, header, sides));
    {
        grid::RowPipeline rows;
        EXPECT_TRUE(grid::row_pipeline_open(rows, reader, writer, header, header.nodata_value));
        grid::row_pipeline_use_threads(rows, threads);
        result.threads = rows.parallel != nullptr;
        grid::row_pipeline_start(rows, 100, 7);
        grid::RowsResult step;
        while ((step = grid::classify_next_rows(rows)).outcome == grid::RowsOutcome::more) {
        }
        EXPECT_EQ(step.outcome, grid::RowsOutcome::done);
        result.stats = rows.stats;
    }
    result.output = testing_files::contents(out);
    std::fclose(in);
    std::fclose(out);
    return result;
}

void expect_same(const Classified& got, const Classified& expected)
{
    EXPECT_EQ(got.output, expected.output);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.stats.sum), std::bit_cast<std::uint64_t>(expected.stats.sum));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.stats.sum_of_squares),
              std::bit_cast<std::uint64_t>(expected.stats.sum_of_squares));
    EXPECT_EQ(got.stats.count, expected.stats.count);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.stats.min), std::bit_cast<std::uint64_t>(expected.stats.min));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.stats.max), std::bit_cast<std::uint64_t>(expected.stats.max));
    EXPECT_EQ(got.stats.nodata_classes, expected.stats.nodata_classes);
}

TEST(RowThreads, TakesATextGridInARegularFileWhenLargeEnough)
{
    const std::string grid = text_grid();
    set_split("0,64");
    const Classified one = classify(grid, grid::GridEncoding::text, 1);
    const Classified four = classify(grid, grid::GridEncoding::text, 4);
    EXPECT_FALSE(one.threads);
#ifdef _WIN32
    // Text mode translates line ends there: a reader's offsets are not the file's.
    EXPECT_FALSE(four.threads);
#else
    EXPECT_TRUE(four.threads);
#endif
    expect_same(four, one);
    // Below the least size (64 MiB unless told), one thread.
    set_split(nullptr);
    EXPECT_FALSE(classify(grid, grid::GridEncoding::text, 4).threads);
    set_split("1000000,64");
    EXPECT_FALSE(classify(grid, grid::GridEncoding::text, 4).threads);
    set_split(nullptr);
}

TEST(RowThreads, TakesABinaryGridInARegularFile)
{
    // The text grid made a double grid, then read back on threads.
    set_split(nullptr);
    std::FILE* in = testing_files::file_with(text_grid());
    std::FILE* out = std::tmpfile();
    grid::GridReader reader = grid::grid_reader_open(in, grid::GridEncoding::text);
    grid::GridHeader header;
    grid::CellSides sides;
    ASSERT_TRUE(grid::read_grid_header(reader, header, sides));
    grid::GridWriter writer = grid::grid_writer_open(out, grid::GridEncoding::double_);
    ASSERT_TRUE(grid::write_grid_header(writer, header, sides));
    {
        grid::RowPipeline rows;
        ASSERT_TRUE(grid::row_pipeline_open(rows, reader, writer, header, header.nodata_value));
        grid::row_pipeline_start(rows, 0, 1);
        while (grid::classify_next_rows(rows).outcome == grid::RowsOutcome::more) {
        }
    }
    const std::string grid = testing_files::contents(out);
    std::fclose(in);
    std::fclose(out);

    set_split("0,100");
    const Classified one = classify(grid, grid::GridEncoding::double_, 1);
    const Classified three = classify(grid, grid::GridEncoding::double_, 3);
    EXPECT_FALSE(one.threads);
    EXPECT_TRUE(three.threads);
    expect_same(three, one);
    set_split(nullptr);
}

}  // namespace
