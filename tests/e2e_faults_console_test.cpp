// End-to-end fault table of standard input: answers that end early, words that are not
// numbers, numbers in every form a formatted read takes, and odd and very long replies at the
// retry prompt. Each case states the exit status, the exact standard output and the exact
// bytes of the files afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_grids.h"
#include "e2e_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// --- Standard input: early ends, words that are not numbers, odd and long replies ----------

std::vector<Case> console_cases()
{
    const std::string no_lower = "lower limit   : \nno number read for the lower limit\n";
    const std::string no_width = "lower limit   : \nclass width : \nno number read for the class width\n";
    const auto lower_fails = [&](const std::string& name, const std::string& answers) {
        return Case{.name = "lower_" + name, .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
                    .answers = answers, .status = 1, .out = no_lower,
                    .outputs = {{"out.asc", text_header_out}}};
    };
    const auto width_fails = [&](const std::string& name, const std::string& answers) {
        return Case{.name = "width_" + name, .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
                    .answers = answers, .status = 1, .out = no_width,
                    .outputs = {{"out.asc", text_header_out}}};
    };
    const auto lower_refused = [&](const std::string& name, const std::string& answers, const std::string& shown) {
        return Case{.name = "lower_" + name, .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
                    .answers = answers, .status = 1,
                    .out = "lower limit   : \nnot a number for the lower limit: " + shown + "\n",
                    .outputs = {{"out.asc", text_header_out}}};
    };
    const auto width_refused = [&](const std::string& name, const std::string& answers, const std::string& shown) {
        return Case{.name = "width_" + name, .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
                    .answers = answers, .status = 1,
                    .out = "lower limit   : \nclass width : \nnot a number for the class width: " + shown + "\n",
                    .outputs = {{"out.asc", text_header_out}, {"in.asc", text_in}}};
    };
    const auto classified = [&](const std::string& name, const std::string& answers, const std::string& rows) {
        return Case{.name = "classified_" + name, .args = {"in.asc", "out.asc"}, .inputs = {{"in.asc", text_in}},
                    .answers = answers, .out = run_out(2),
                    .outputs = {{"out.asc", text_header_out + rows}}};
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
        {.name = "retry_input_ends", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .status = 1, .out = retry, .outputs = {{"in.asc", text_in}}, .absent = {"missing"}},
        {.name = "retry_empty_reply", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "\n0\n10\n", .status = 1, .out = retry, .outputs = {{"in.asc", text_in}}},
        {.name = "retry_empty_crlf_reply", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = "\r\n0\n10\n", .status = 1, .out = retry, .outputs = {{"in.asc", text_in}}},
        {.name = "retry_reply_without_line_end", .args = {"in.asc", "missing/out.asc"},
         .inputs = {{"in.asc", text_in}}, .answers = "good.asc", .status = 1,
         .out = retry + "\r\n" + no_lower, .outputs = {{"good.asc", text_header_out}}},
        {.name = "retry_very_long_bad_reply", .args = {"in.asc", "missing/out.asc"}, .inputs = {{"in.asc", text_in}},
         .answers = long_bad_name + "\n\n", .status = 1, .out = retry + "\r\n" + retry_prompt(long_bad_name),
         .outputs = {{"in.asc", text_in}}},
        // Longer than any name: its first 131073 bytes are shown, the rest of the line is
        // skipped unstored, and the next line is the next reply.
        {.name = "retry_longer_than_any_name", .args = {"in.asc", "missing/out.asc"},
         .inputs = {{"in.asc", text_in}}, .answers = std::string(300000, 'n') + "\ngood.asc\n0\n10\n",
         .out = retry + "\r\n" + retry_prompt(std::string(131073, 'n')) + "\r\n" + run_out(2),
         .outputs = {{"in.asc", text_in}, {"good.asc", text_out}}},
        {.name = "retry_very_long_good_reply", .args = {"in.asc", "missing/out.asc"},
         .inputs = {{"in.asc", text_in}}, .answers = long_good_name + "\n0\n10\n",
         .out = retry + "\r\n" + run_out(2), .outputs = {{"good.asc", text_out}}},
        {.name = "retry_reply_with_zero_byte", .args = {"in.asc", "missing/out.asc"},
         .inputs = {{"in.asc", text_in}}, .answers = std::string("good\0.asc\n\n", 11), .status = 1,
         .out = retry + "\r\n" + retry_prompt("good"), .outputs = {{"in.asc", text_in}},
         .absent = {"good", "good.asc"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Console, FaultTable, ::testing::ValuesIn(console_cases()), case_name);

}  // namespace
}  // namespace e2e
