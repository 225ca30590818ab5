#pragma once
// The row loop: each row is read, classified and written, in row order. With threads, reading
// (with the parsing of text) and writing (with the formatting of text) run on threads of their
// own, so the three overlap; rows pass between them through a ring of numbered slots. The
// outcome is the one of doing the rows one at a time: no row is classified after the first
// that could not be read, and no row is written after the first write that failed.

#include <cstdint>
#include <functional>

namespace app {

struct RowStages {
    // Reads row `row` into input slot `slot`; false when the row could not be read in full.
    std::function<bool(std::int64_t row, int slot)> read;
    // Classifies input slot `slot` into output slot `slot`; always on the calling thread.
    std::function<void(std::int64_t row, int slot)> classify;
    // Writes output slot `slot` as row `row`; false when the write failed.
    std::function<bool(std::int64_t row, int slot)> write;
};

enum class RowsEnd { complete, read_stopped, write_stopped };

// Runs rows 0 to row_count - 1 through the stages with `slot_count` slots (at least 1). With
// `threaded` false, or when no thread can be started, one row at a time on this thread (with
// slot 0 only). Reads may run up to slot_count rows ahead of the classifying, and the
// classifying up to slot_count rows ahead of the writes.
RowsEnd run_rows(std::int64_t row_count, int slot_count, bool threaded, const RowStages& stages);

}  // namespace app
