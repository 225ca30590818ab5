#pragma once
// Rows on their way to an output grid, gathered into writes of about 1 MiB, so that a grid
// of narrow rows costs a write per MiB and not one per row. The batch knows where each of
// its rows ends: after a write that falls short it still tells how many rows reached the
// file whole and how many bytes of the next one did, so a failure is reported at the exact
// row (and value) it hit.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace grid {

// A write is made once this many bytes or rows are pending.
constexpr std::size_t batch_bytes = std::size_t{1} << 20;
constexpr std::size_t batch_rows = std::size_t{1} << 16;
// Room behind batch_bytes, so that a few more values (a text row's group of cells, see
// text_writer.cpp) always fit before the batch is written.
constexpr std::size_t batch_slack = 256;

struct RowBatch {
    std::FILE* file = nullptr;
    std::vector<char> bytes;            // batch_bytes + batch_slack; [0, used) is pending
    std::size_t used = 0;
    std::vector<std::size_t> row_ends;  // where each pending row that is complete ends
    std::int64_t rows_written = 0;      // rows that reached the file whole
    std::size_t row_bytes_written = 0;  // bytes of the row after them that reached it
};

// A batch writing to `file` (unbuffered, so that the counts of its writes are the file's).
RowBatch row_batch_open(std::FILE* file);

// Appends `size` bytes to the pending row, writing the batch whenever it is full. False
// when a write falls short.
bool batch_append_slow(RowBatch& batch, const void* data, std::size_t size);
inline bool batch_append(RowBatch& batch, const void* data, std::size_t size)
{
    // The usual row fits in the batch as it stands.
    if (batch.used < batch_bytes && size < batch_bytes - batch.used) {
        std::memcpy(batch.bytes.data() + batch.used, data, size);
        batch.used += size;
        return true;
    }
    return batch_append_slow(batch, data, size);
}

// Writes everything pending. False when a write falls short; rows_written and
// row_bytes_written then tell how far the file got.
bool batch_write(RowBatch& batch);

// Room for `size` more bytes and `rows` more rows behind the pending ones, the batch written
// first when they would not fit, so that the rows can be made where they are written from.
// Null when `size` or `rows` is beyond a batch, or when that write falls short.
char* batch_room(RowBatch& batch, std::size_t size, std::size_t rows);

// Counts `rows` rows of `row_size` bytes each, put in batch_room's room, as pending; writes
// the batch when it is full. False when a write falls short.
bool batch_add_rows(RowBatch& batch, std::size_t rows, std::size_t row_size);

// Ends the pending row; writes the batch when it is full. False when a write falls short.
inline bool batch_end_row(RowBatch& batch)
{
    batch.row_ends.push_back(batch.used);
    if (batch.used >= batch_bytes || batch.row_ends.size() >= batch_rows)
        return batch_write(batch);
    return true;
}

}  // namespace grid
