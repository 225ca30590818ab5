#include "grid/base/row_batch.h"

#include <algorithm>
#include <cstring>

namespace grid {
namespace {

// Counts the rows (and the bytes of the next row) that the first `done` pending bytes hold.
void count_written(RowBatch& batch, std::size_t done)
{
    // The row ends rise, so the rows wholly written are those up to the first end past `done`.
    const auto first_past = std::upper_bound(batch.row_ends.begin(), batch.row_ends.end(), done);
    const auto whole = first_past - batch.row_ends.begin();
    std::size_t start = 0;
    if (whole > 0) {
        batch.rows_written += whole;
        batch.row_bytes_written = 0;
        start = *(first_past - 1);
    }
    batch.row_bytes_written += done - start;
}

}  // namespace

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
    const char* const data = batch.bytes.data();
    std::fpos_t start;
    const bool start_known = std::fgetpos(batch.file, &start) == 0;
    std::size_t done = std::fwrite(data, 1, batch.used, batch.file);
    if (done < batch.used) {
        // Some systems (Windows) fail a write that runs past the space left as a whole, and
        // count none of it, though the file holds part of it and its position has moved. The
        // batch is then written again from its start, one row at a time, as the rows would
        // have gone without the batch, so that the failure still falls in the row it hits.
        std::clearerr(batch.file);
        if (start_known && std::fsetpos(batch.file, &start) == 0)
            done = 0;
        for (std::size_t next = 0; done < batch.used; ++next) {
            const std::size_t end = next < batch.row_ends.size() ? batch.row_ends[next] : batch.used;
            if (end <= done)
                continue;
            const std::size_t wanted = end - done;
            const std::size_t got = std::fwrite(data + done, 1, wanted, batch.file);
            done += got;
            if (got < wanted)
                break;
        }
    }
    count_written(batch, done);
    const bool complete = done == batch.used;
    // What did reach the file is gone from the batch; after a failure the run ends anyway.
    batch.used = 0;
    batch.row_ends.clear();
    return complete;
}

}  // namespace grid
