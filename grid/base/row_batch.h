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

// Rows made in memory, away from the file (by a thread of the row pipeline), for a writer to
// write in their turn: their bytes and where each complete row among them ends.
struct RowBytes {
    std::vector<char> bytes;
    std::vector<std::size_t> row_ends;
};

// Called, when set, before each write of `size` bytes to `file`, with the batch's own
// `reserved_end` to keep: the writer's owner may make room for the bytes there (the file's
// blocks allotted ahead, platform::reserve_ahead).
using BeforeWrite = void (*)(std::FILE* file, std::size_t size, long long& reserved_end);

struct RowBatch {
    std::FILE* file = nullptr;
    BeforeWrite before_write = nullptr;
    long long reserved_end = 0;
    RowBytes* sink = nullptr;           // when set, each write goes to the end of it instead
    std::vector<char> bytes;            // batch_bytes + batch_slack; [0, used) is pending
    std::size_t used = 0;
    std::vector<std::size_t> row_ends;  // where each pending row that is complete ends
    std::int64_t rows_written = 0;      // rows that reached the file whole
    std::size_t row_bytes_written = 0;  // bytes of the row after them that reached it
};

// A batch writing to `file` (unbuffered, so that the counts of its writes are the file's).
RowBatch row_batch_open(std::FILE* file);

// A batch whose writes go to the end of `sink` (never short), counting the rows it hands on.
RowBatch row_batch_in_memory(RowBytes* sink);

// Writes [data, data + size) to `file`, as batch_write writes a batch: the complete rows in it
// end at `row_ends` (rising, relative to data, `end_count` of them), and `counts`'s
// rows_written and row_bytes_written go on from where they stand to tell how far the file got.
// False when the write falls short.
bool write_row_bytes(std::FILE* file, const char* data, std::size_t size, const std::size_t* row_ends,
                     std::size_t end_count, RowBatch& counts);

// The same for rows of `row_size` bytes each, the first ending at `first_end` (a row begun in
// bytes written before).
bool write_even_rows(std::FILE* file, const char* data, std::size_t size, std::size_t first_end,
                     std::size_t row_size, RowBatch& counts);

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
