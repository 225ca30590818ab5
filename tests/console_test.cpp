#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/console.h"
#include "test_files.h"

namespace {

using testing_files::file_with;

TEST(ReadConsoleLine, ReturnsLinesWithoutTheirEnds)
{
    std::FILE* file = file_with("first.asc\nsecond.asc\r\n\n" + std::string(5000, 'n') + "\nlast");
    app::ConsoleInput console{file};
    std::string line;
    const std::vector<std::string> expected = {"first.asc", "second.asc", "", std::string(5000, 'n'), "last"};
    for (const std::string& want : expected) {
        ASSERT_TRUE(app::read_console_line(console, line));
        EXPECT_EQ(line, want);
    }
    EXPECT_FALSE(app::read_console_line(console, line));
    std::fclose(file);
}

// A line too long to name any file keeps one byte more than the longest kept answer, so that
// it is refused as a name; the rest of it is skipped and the next line is read whole.
TEST(ReadConsoleLine, KeepsABoundedStartOfALongLine)
{
    const std::size_t most = app::max_answer_bytes;
    const struct { std::size_t length; const char* end; std::size_t kept; } cases[] = {
        {most, "\n", most},
        {most, "\r\n", most},
        {most + 1, "\n", most + 1},
        {most + 1, "\r\n", most + 1},  // the '\r' is beyond what is kept
        {3 * most, "\r\n", most + 1},
    };
    for (const auto& c : cases) {
        std::FILE* file = file_with(std::string(c.length, 'n') + c.end + "next.asc\n");
        app::ConsoleInput console{file};
        std::string line;
        ASSERT_TRUE(app::read_console_line(console, line));
        EXPECT_TRUE(line == std::string(c.kept, 'n')) << c.length << " kept " << line.size();
        ASSERT_TRUE(app::read_console_line(console, line));
        EXPECT_EQ(line, "next.asc");
        std::fclose(file);
    }
}

struct Answer {
    app::AnswerKind kind;
    double value;
    std::string word;
};

bool operator==(const Answer& a, const Answer& b)
{
    return a.kind == b.kind && a.word == b.word && (a.kind != app::AnswerKind::number || a.value == b.value);
}

std::ostream& operator<<(std::ostream& os, const Answer& a)
{
    return os << static_cast<int>(a.kind) << " " << a.value << " '" << a.word.substr(0, 40) << "'";
}

// The answers read from `input` until the first that is not a number (that one included).
std::vector<Answer> answers_of(const std::string& input)
{
    std::FILE* file = file_with(input);
    app::ConsoleInput console{file};
    std::vector<Answer> got;
    for (;;) {
        const app::NumberAnswer answer = app::read_console_number(console);
        got.push_back({answer.kind, answer.value, answer.word});
        if (answer.kind != app::AnswerKind::number || got.size() == 3)
            break;
    }
    std::fclose(file);
    return got;
}

TEST(ReadConsoleNumber, TakesWholeWordsOnly)
{
    using app::AnswerKind;
    const Answer ended{AnswerKind::input_ended, 0, ""};
    const auto number = [](double value, const std::string& word) { return Answer{AnswerKind::number, value, word}; };
    const auto refused = [](const std::string& word) { return Answer{AnswerKind::not_a_number, 0, word}; };
    const double inf = std::numeric_limits<double>::infinity();
    const struct { std::string input; std::vector<Answer> answers; } cases[] = {
        {"0\n10\n", {number(0, "0"), number(10, "10"), ended}},
        {"  -5.5 \n\n  2e1", {number(-5.5, "-5.5"), number(20, "2e1"), ended}},
        {"100 25\n", {number(100, "100"), number(25, "25"), ended}},
        {"+3\ninf\n0x1A", {number(3, "+3"), number(inf, "inf"), number(26, "0x1A")}},
        {std::string(100000, '0') + "7\n", {number(7, std::string(100000, '0') + "7"), ended}},
        // Followed by anything but blank space, a number is not one.
        {"10abc\n5\n", {refused("10abc")}},
        {"1,5\n", {refused("1,5")}},
        {"100,5 50\n", {refused("100,5")}},
        {"10%\n", {refused("10%")}},
        {"50m\n", {refused("50m")}},
        {"5 2abc\n", {number(5, "5"), refused("2abc")}},
        {std::string("3\0", 2), {refused(std::string("3\0", 2))}},
        {"abc\n", {refused("abc")}},
        {"-\n", {refused("-")}},
        {"", {ended}},
        {" \t\r\n\v\f", {ended}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answers_of(c.input), c.answers) << c.input.substr(0, 40);
}

// A word longer than the longest kept answer is not a number, and reading stops right there:
// an endless word (standard input from /dev/zero) ends the answer as well.
TEST(ReadConsoleNumber, StopsReadingATooLongWord)
{
    const std::size_t most = app::max_answer_bytes;
    std::FILE* file = file_with(std::string(most + 10, '1') + "\n7\n");
    app::ConsoleInput console{file};
    const app::NumberAnswer answer = app::read_console_number(console);
    EXPECT_EQ(answer.kind, app::AnswerKind::not_a_number);
    EXPECT_EQ(answer.word.size(), most + 1);
    EXPECT_EQ(std::ftell(file), static_cast<long>(most + 1));
    std::fclose(file);

    // The longest word kept is still a number.
    EXPECT_EQ(answers_of(std::string(most - 1, '0') + "9")[0], (Answer{app::AnswerKind::number, 9, std::string(most - 1, '0') + "9"}));
}

TEST(ShownAnswer, ShowsControlBytesAsQuestionMarksAndCutsLongWords)
{
    EXPECT_EQ(app::shown_answer("1,5"), "1,5");
    EXPECT_EQ(app::shown_answer(std::string("a\0b\x1b\x7f", 5)), "a?b??");
    EXPECT_EQ(app::shown_answer(std::string(64, '1')), std::string(64, '1'));
    EXPECT_EQ(app::shown_answer(std::string(65, '1')), std::string(64, '1') + "...");
    EXPECT_EQ(app::shown_answer("h\xc3\xb6he"), "h\xc3\xb6he");
}

}  // namespace
