#include "grid/base/row_batch.h"

#include <algorithm>
#include <cstring>

namespace grid {
namespace {

// Where the complete rows of a write end: listed, or every `step` bytes from `first` on.
struct ListedEnds {
    const std::size_t* ends;
    std::size_t count;
    std::size_t size() const { return count; }
    std::size_t operator[](std::size_t i) const { return ends[i]; }
    // The rows wholly in the first `done` bytes.
    std::size_t whole_in(std::size_t done) const
    {
        // The row ends rise, so the rows wholly written are those up to the first end past `done`.
        return static_cast<std::size_t>(std::upper_bound(ends, ends + count, done) - ends);
    }
};

struct EvenEnds {
    std::size_t first;
    std::size_t step;
    std::size_t count;
    std::size_t size() const { return count; }
    std::size_t operator[](std::size_t i) const { return first + i * step; }
    std::size_t whole_in(std::size_t done) const
    {
        return done < first ? 0 : std::min(count, (done - first) / step + 1);
    }
};

// Counts the rows (and the bytes of the next row) that the first `done` bytes hold.
template <typename Ends>
void count_written(RowBatch& counts, const Ends& ends, std::size_t done)
{
    const std::size_t whole = ends.whole_in(done);
    std::size_t start = 0;
    if (whole > 0) {
        counts.rows_written += static_cast<std::int64_t>(whole);
        counts.row_bytes_written = 0;
        start = ends[whole - 1];
    }
    counts.row_bytes_written += done - start;
}

template <typename Ends>
bool write_rows(std::FILE* file, const char* data, std::size_t size, const Ends& ends, RowBatch& counts)
{
    if (counts.before_write)
        counts.before_write(file, size, counts.reserved_end);
    std::fpos_t start;
    const bool start_known = std::fgetpos(file, &start) == 0;
    std::size_t done = std::fwrite(data, 1, size, file);
    if (done < size) {
        // Some systems (Windows) fail a write that runs past the space left as a whole, and
        // count none of it, though the file holds part of it and its position has moved. The
        // bytes are then written again from their start, one row at a time, as the rows would
        // have gone without the batch, so that the failure still falls in the row it hits.
        std::clearerr(file);
        if (start_known && std::fsetpos(file, &start) == 0)
            done = 0;
        for (std::size_t next = 0; done < size; ++next) {
            const std::size_t end = next < ends.size() ? ends[next] : size;
            if (end <= done)
                continue;
            const std::size_t wanted = end - done;
            const std::size_t got = std::fwrite(data + done, 1, wanted, file);
            done += got;
            if (got < wanted)
                break;
        }
    }
    count_written(counts, ends, done);
    return done == size;
}

}  // namespace

RowBatch row_batch_in_memory(RowBytes* sink)
{
    RowBatch batch = row_batch_open(nullptr);
    batch.sink = sink;
    return batch;
}

bool write_row_bytes(std::FILE* file, const char* data, std::size_t size, const std::size_t* row_ends,
                     std::size_t end_count, RowBatch& counts)
{
    return write_rows(file, data, size, ListedEnds{row_ends, end_count}, counts);
}

bool write_even_rows(std::FILE* file, const char* data, std::size_t size, std::size_t first_end,
                     std::size_t row_size, RowBatch& counts)
{
    const std::size_t count = first_end > size || row_size == 0 ? 0 : (size - first_end) / row_size + 1;
    return write_rows(file, data, size, EvenEnds{first_end, row_size, count}, counts);
}

RowBatch row_batch_open(std::FILE* file)
{
    RowBatch batch;
    batch.file = file;
    batch.bytes.resize(batch_bytes + batch_slack);
    batch.row_ends.reserve(batch_rows);
    return batch;
}

bool batch_append_slow(RowBatch& batch, const void* data, std::size_t size)
{
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
        if (batch.used >= batch_bytes && !batch_write(batch))
            return false;
        const std::size_t piece = std::min(size, batch_bytes - batch.used);
        std::memcpy(batch.bytes.data() + batch.used, from, piece);
        batch.used += piece;
        from += piece;
        size -= piece;
        if (batch.used >= batch_bytes && !batch_write(batch))
            return false;
    }
    return true;
}

char* batch_room(RowBatch& batch, std::size_t size, std::size_t rows)
{
    if (size > batch_bytes || rows > batch_rows)
        return nullptr;
    if ((batch.used + size > batch_bytes || batch.row_ends.size() + rows > batch_rows) && !batch_write(batch))
        return nullptr;
    return batch.bytes.data() + batch.used;
}

bool batch_add_rows(RowBatch& batch, std::size_t rows, std::size_t row_size)
{
    // One pass, each end written once (a resize would zero them first); the room was
    // reserved when the batch was opened.
    for (std::size_t i = 1; i <= rows; ++i)
        batch.row_ends.push_back(batch.used + i * row_size);
    batch.used += rows * row_size;
    if (batch.used >= batch_bytes || batch.row_ends.size() >= batch_rows)
        return batch_write(batch);
    return true;
}

bool batch_write(RowBatch& batch)
{
    bool complete = true;
    if (batch.sink) {
        RowBytes& sink = *batch.sink;
        const std::size_t offset = sink.bytes.size();
        sink.bytes.insert(sink.bytes.end(), batch.bytes.data(), batch.bytes.data() + batch.used);
        for (const std::size_t end : batch.row_ends)
            sink.row_ends.push_back(offset + end);
        batch.rows_written += static_cast<std::int64_t>(batch.row_ends.size());
    } else {
        complete = write_rows(batch.file, batch.bytes.data(), batch.used,
                              ListedEnds{batch.row_ends.data(), batch.row_ends.size()}, batch);
    }
    // What did reach the file is gone from the batch; after a failure the run ends anyway.
    batch.used = 0;
    batch.row_ends.clear();
    return complete;
}

}  // namespace grid
