#include "app/row_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace app {
namespace {

// A stage's place to sleep while it cannot go on.
struct Waiter {
    std::condition_variable wake;
    bool waiting = false;
    std::int64_t row = 0;  // the row it waits to handle
};

// How far the three stages are, shared under one lock. A slot is free for reading row r once
// row r - slots has been classified, and free for classifying row r into once row r - slots
// has been written.
struct Ring {
    std::mutex mutex;
    int slots = 1;
    std::int64_t rows = 0;
    std::int64_t read = 0;        // rows read so far
    std::int64_t classified = 0;  // rows classified so far
    std::int64_t written = 0;     // rows written so far
    bool started = false;         // both threads are running: the reader may begin
    bool abandoned = false;       // a thread could not be started: the reader must not begin
    bool read_ended = false;      // the reader has stopped, at the end or at a short row
    bool read_failed = false;
    bool classify_ended = false;  // no more rows will be classified
    bool write_failed = false;
    Waiter reader;
    Waiter classifier;
    Waiter writer;
};

int slot_of(const Ring& ring, std::int64_t row)
{
    return static_cast<int>(row % ring.slots);
}

// Whether a stage may handle `row` with `margin` rows to spare: the neighbour it waits for is
// `margin` rows further on, or its slots have `margin` more rows of room. A stage that has to
// wait at all sleeps until it may go with a margin of a quarter of the ring, and is woken
// only then: waking a thread for every row would cost more than the rows. (A stage waits
// for its neighbour to be `margin` ahead or `slots - margin` behind; with margin < slots -
// margin, two neighbours cannot both be waiting for each other.)
bool reader_may_go(const Ring& ring, std::int64_t row, std::int64_t margin)
{
    return ring.write_failed || ring.abandoned ||
           (ring.started && row - ring.classified < ring.slots - margin);
}

bool classifier_may_go(const Ring& ring, std::int64_t row, std::int64_t margin)
{
    return ring.write_failed ||
           ((ring.read > std::min(row + margin, ring.rows - 1) || ring.read_ended) &&
            row - ring.written < ring.slots - margin);
}

bool writer_may_go(const Ring& ring, std::int64_t row, std::int64_t margin)
{
    return ring.classify_ended || ring.classified > std::min(row + margin, ring.rows - 1);
}

std::int64_t wait_margin(const Ring& ring)
{
    return ring.slots / 4;
}

using MayGo = bool (*)(const Ring&, std::int64_t, std::int64_t);

void wait_turn(std::unique_lock<std::mutex>& lock, Ring& ring, Waiter& waiter, std::int64_t row,
               MayGo may_go)
{
    if (may_go(ring, row, 0))
        return;
    waiter.waiting = true;
    waiter.row = row;
    waiter.wake.wait(lock, [&] { return may_go(ring, row, wait_margin(ring)); });
    waiter.waiting = false;
}

void wake_if_ready(Ring& ring, Waiter& waiter, MayGo may_go)
{
    if (waiter.waiting && may_go(ring, waiter.row, wait_margin(ring)))
        waiter.wake.notify_one();
}

// After any change of the ring, under its lock.
void wake_ready(Ring& ring)
{
    wake_if_ready(ring, ring.reader, reader_may_go);
    wake_if_ready(ring, ring.classifier, classifier_may_go);
    wake_if_ready(ring, ring.writer, writer_may_go);
}

void read_rows(Ring& ring, const RowStages& stages)
{
    for (std::int64_t row = 0; row < ring.rows; ++row) {
        {
            std::unique_lock lock(ring.mutex);
            wait_turn(lock, ring, ring.reader, row, reader_may_go);
            if (ring.write_failed || ring.abandoned)
                break;
        }
        const bool ok = stages.read(row, slot_of(ring, row));
        const std::lock_guard lock(ring.mutex);
        if (!ok) {
            ring.read_failed = true;
            break;
        }
        ring.read = row + 1;
        wake_ready(ring);
    }
    const std::lock_guard lock(ring.mutex);
    ring.read_ended = true;
    wake_ready(ring);
}

void write_rows(Ring& ring, const RowStages& stages)
{
    for (std::int64_t row = 0;; ++row) {
        {
            std::unique_lock lock(ring.mutex);
            wait_turn(lock, ring, ring.writer, row, writer_may_go);
            if (ring.classified <= row)
                return;
        }
        const bool ok = stages.write(row, slot_of(ring, row));
        const std::lock_guard lock(ring.mutex);
        if (!ok) {
            ring.write_failed = true;
            wake_ready(ring);
            return;
        }
        ring.written = row + 1;
        wake_ready(ring);
    }
}

void classify_rows(Ring& ring, const RowStages& stages)
{
    for (std::int64_t row = 0; row < ring.rows; ++row) {
        {
            std::unique_lock lock(ring.mutex);
            wait_turn(lock, ring, ring.classifier, row, classifier_may_go);
            if (ring.write_failed || ring.read <= row)
                break;
        }
        stages.classify(row, slot_of(ring, row));
        const std::lock_guard lock(ring.mutex);
        ring.classified = row + 1;
        wake_ready(ring);
    }
    const std::lock_guard lock(ring.mutex);
    ring.classify_ended = true;
    wake_ready(ring);
}

RowsEnd run_one_at_a_time(std::int64_t row_count, const RowStages& stages)
{
    for (std::int64_t row = 0; row < row_count; ++row) {
        if (!stages.read(row, 0))
            return RowsEnd::read_stopped;
        stages.classify(row, 0);
        if (!stages.write(row, 0))
            return RowsEnd::write_stopped;
    }
    return RowsEnd::complete;
}

// Starts `thread`; false when the system has no thread to give.
template <typename Function>
bool start_thread(std::thread& thread, Function function)
{
    try {
        thread = std::thread(function);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace

RowsEnd run_rows(std::int64_t row_count, int slot_count, bool threaded, const RowStages& stages)
{
    if (!threaded || row_count <= 0)
        return run_one_at_a_time(row_count, stages);
    Ring ring;
    ring.slots = slot_count < 1 ? 1 : slot_count;
    ring.rows = row_count;
    std::thread reader;
    std::thread writer;
    if (!start_thread(reader, [&] { read_rows(ring, stages); }))
        return run_one_at_a_time(row_count, stages);
    if (!start_thread(writer, [&] { write_rows(ring, stages); })) {
        {
            const std::lock_guard lock(ring.mutex);
            ring.abandoned = true;
            wake_ready(ring);
        }
        reader.join();
        return run_one_at_a_time(row_count, stages);
    }
    {
        const std::lock_guard lock(ring.mutex);
        ring.started = true;
        wake_ready(ring);
    }
    classify_rows(ring, stages);
    writer.join();
    reader.join();
    // A write that failed came before any short row: rows are written only once read.
    if (ring.write_failed)
        return RowsEnd::write_stopped;
    if (ring.read_failed)
        return RowsEnd::read_stopped;
    return RowsEnd::complete;
}

}  // namespace app
