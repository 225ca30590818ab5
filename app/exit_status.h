#pragma once
// gridbin's exit statuses, which the last-resort handler (app/last_resort.h) shares.

namespace app {

// Exit statuses (doc/USER_GUIDE.md lists each with its message).
constexpr int status_ok = 0;
constexpr int status_failed = 1;           // usage, empty reply, unreadable header or answer
constexpr int status_unsupported_size = 2; // ncols or nrows beyond 32-bit counts
constexpr int status_no_memory = 3;        // the row buffers, or any memory, cannot be allocated
constexpr int status_write_failed = 4;     // header, statistics, flush or close of the output
constexpr int status_row_read = 5;         // a row of the input is incomplete
constexpr int status_row_write = 6;        // a row of the output could not be written
constexpr int status_output_cannot_hold = 7;  // the output encoding cannot hold the input's header
constexpr int status_raster_refused = 8;   // a GDAL raster of several bands, not north-up, ...,
                                           // or one reaching for a pipe, a device, the network
constexpr int status_bad_input = 98;       // input cannot be opened or its encoding is unknown

}  // namespace app
