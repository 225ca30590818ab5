#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console.h"
#include "test_files.h"

namespace {

using testing_files::file_with;

TEST(ReadConsoleLine, ReturnsLinesWithoutTheirEnds)
{
    std::FILE* file = file_with("first.asc\nsecond.asc\r\n\n" + std::string(5000, 'n') + "\nlast");
    app::ConsoleInput console{file, {}};
    std::string line;
    const std::vector<std::string> expected = {"first.asc", "second.asc", "", std::string(5000, 'n'), "last"};
    for (const std::string& want : expected) {
        ASSERT_TRUE(app::read_console_line(console, line));
        EXPECT_EQ(line, want);
    }
    EXPECT_FALSE(app::read_console_line(console, line));
    std::fclose(file);
}

TEST(ReadConsoleNumber, ReadsAsAFormattedReadDoes)
{
    // standard input, numbers expected before the first failure
    const struct { const char* input; std::vector<double> numbers; } cases[] = {
        {"0\n10\n", {0, 10}},
        {"  -5.5 \n\n  2e1", {-5.5, 20}},
        {"100 25\n", {100, 25}},
        {"10abc\n5\n", {10}},
        {"abc\n", {}},
        {"", {}},
        {"7\n", {7}},
        {"+3\ninf\n", {3, std::numeric_limits<double>::infinity()}},
    };
    for (const auto& c : cases) {
        std::FILE* file = file_with(c.input);
        app::ConsoleInput console{file, {}};
        std::vector<double> got;
        double value = 0;
        while (got.size() < 2 && app::read_console_number(console, value))
            got.push_back(value);
        EXPECT_EQ(got, c.numbers) << c.input;
        std::fclose(file);
    }
}

}  // namespace
