#pragma once
// The last line of defence of both programs' main: no exception ever ends a run unreported.
// The tool's own logic reports its failures by status; what may still escape is the
// standard library's own, an allocation that fails somewhere.

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "app/run.h"

namespace app {

// Runs `body` and returns its status. An allocation failure (or a size beyond what can be
// allocated) prints "not enough memory" and gives status 3; any other exception prints
// "unexpected failure" with its description and gives status 1. Either message is one line
// on `out`, and `out` is flushed.
template <typename Body>
int status_of(Body&& body, std::FILE* out) noexcept
{
    int status = status_failed;
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        std::fputs("not enough memory\n", out);
        status = status_no_memory;
    } catch (const std::length_error&) {
        std::fputs("not enough memory\n", out);
        status = status_no_memory;
    } catch (const std::exception& failure) {
        std::fprintf(out, "unexpected failure: %s\n", failure.what());
    } catch (...) {
        std::fputs("unexpected failure\n", out);
    }
    std::fflush(out);
    return status;
}

}  // namespace app
