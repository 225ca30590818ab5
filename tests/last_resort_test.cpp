// The last-resort handler around both programs' main (app/last_resort.h).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "app/last_resort.h"
#include "test_files.h"

namespace {

// The guard around both programs' main: every exception becomes a status and a message.
TEST(StatusOf, TurnsEveryExceptionIntoAStatusAndOneLine)
{
    const struct { std::function<int()> body; int status; std::string out; } cases[] = {
        {[] { return 6; }, 6, ""},
        {[]() -> int { throw std::bad_alloc(); }, 3, "not enough memory\n"},
        {[]() -> int { return static_cast<int>(std::string().append(std::string().max_size() + 1, 'x').size()); }, 3,
         "not enough memory\n"},
        {[]() -> int { throw std::runtime_error("broken"); }, 1, "unexpected failure: broken\n"},
        {[]() -> int { throw 5; }, 1, "unexpected failure\n"},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(app::status_of(c.body, out), c.status);
        EXPECT_EQ(testing_files::contents(out), c.out);
        std::fclose(out);
    }
}

}  // namespace
