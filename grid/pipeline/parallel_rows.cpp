#include "grid/pipeline/parallel_rows.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "grid/base/byte_order.h"
#include "grid/binary/binary_grid.h"
#include "grid/text/number_text.h"
#include "grid/text/text_grid.h"
#include "platform/platform.h"

namespace grid {
namespace {

// An input smaller than this gains nothing from threads worth their start.
constexpr long long default_min_bytes = 64LL << 20;
// The input a range takes: large enough that the handing over costs nothing, small enough that
// every thread has a few ranges of even a modest grid.
constexpr std::size_t default_window = std::size_t{1} << 20;
// Below the longest word, so that a word inside a window is never one the reader cuts.
constexpr long long most_window = 32LL << 20;
// Bytes read past a text range's end for the word that runs on there, at first.
constexpr std::size_t word_reach = 4096;
// Bytes read before a text range's start, so that the plain-cell lanes (which load the 15
// characters before a cell) read its first cells too.
constexpr long long lead_bytes = 16;

struct Split {
    long long min_bytes = default_min_bytes;
    std::size_t window = default_window;
};

// GRIDBIN_THREADS_SPLIT="MIN,WINDOW": both whole numbers of bytes, WINDOW from 1 to 32 MiB;
// anything else is ignored.
Split split_sizes()
{
    Split split;
    const char* const text = std::getenv("GRIDBIN_THREADS_SPLIT");
    if (!text)
        return split;
    char* end = nullptr;
    const long long min_bytes = std::strtoll(text, &end, 10);
    if (end == text || *end != ',' || min_bytes < 0)
        return split;
    const char* const window_text = end + 1;
    const long long window = std::strtoll(window_text, &end, 10);
    if (end == window_text || *end != '\0' || window < 1 || window > most_window)
        return split;
    split.min_bytes = min_bytes;
    split.window = static_cast<std::size_t>(window);
    return split;
}

enum class SlotState { free, running, ready };

// One range on its way: read and made by a thread, then written by the writer.
struct Slot {
    SlotState state = SlotState::free;
    std::int64_t task = -1;
    TextInput text;                // a text range's bytes, read at their offset
    double* cells = nullptr;       // its cells, classified in place (the bytes of a double output)
    std::size_t capacity = 0;      // cells that fit
    std::vector<float> narrow;     // a single output's values
    RowBytes text_out;             // a text output's bytes
    RowBatch batch;                // ... made through a batch kept in memory
    RunningStats stats;            // of this range's classes alone
    std::int64_t first_cell = 0;   // the grid's cell it starts at
    std::int64_t cells_read = 0;
    std::int64_t cells_kept = 0;   // classified and made into output bytes
    bool cut_short = false;        // the cells stop before the grid's last: a word that is no
                                   // number, or the end of the input
    bool no_memory = false;
};

}  // namespace

struct ParallelRows {
    std::FILE* file = nullptr;
    GridEncoding input = GridEncoding::text;
    GridEncoding output = GridEncoding::text;
    bool end_line = true;
    std::int32_t columns = 0;
    std::int64_t total_cells = 0;
    long long data_start = 0;   // the first cell's byte
    long long data_end = 0;     // text: the file's size when the run began
    std::size_t window = default_window;
    std::int64_t range_cells = 0;  // binary: the cells of each range
    std::int64_t task_count = 0;
    int threads = 0;
    ClassRule rule;
    bool statistics = true;  // else only nodata_classes is kept (RowPipeline::statistics)
    std::vector<Slot> slots;
    std::vector<std::thread> workers;

    // Shared, under `lock`.
    std::mutex lock;
    std::condition_variable work_changed;   // a slot freed, fewer ranges needed, or the end
    std::condition_variable chain_changed;  // a text range's place known, or the end
    std::condition_variable range_ready;    // the writer's range made, or the end
    std::int64_t next_task = 0;
    std::int64_t task_limit = 0;     // no range from here on is needed
    bool stop = false;
    std::int64_t chained_task = -1;  // text: the last range whose place among the cells is known
    std::int64_t chained_end = 0;    // ... and the cell after it

    // The writer's own.
    std::int64_t write_task = 0;
    std::vector<char> tail;          // the bytes of a row begun, waiting for its end
    bool stats_one_by_one = false;
};

namespace {

Slot& slot_of(ParallelRows& rows, std::int64_t task)
{
    return rows.slots[static_cast<std::size_t>(task % static_cast<std::int64_t>(rows.slots.size()))];
}

std::size_t value_bytes(GridEncoding encoding)
{
    return static_cast<std::size_t>(value_width(encoding));
}

// Room for `count` cells in the slot. False when it cannot be had.
bool reserve_cells(Slot& slot, std::size_t count)
{
    if (count <= slot.capacity)
        return true;
    void* grown = std::realloc(slot.cells, std::max<std::size_t>(count, 1) * sizeof(double));
    if (!grown)
        return false;
    slot.cells = static_cast<double*>(grown);
    slot.capacity = count;
    return true;
}

// Reads [offset, offset + size) of the input into the slot's text block from `at` on, short only
// at the end of the file. Returns the bytes read.
std::size_t read_text_bytes(ParallelRows& rows, Slot& slot, std::size_t at, long long offset, std::size_t size)
{
    std::vector<char>& block = slot.text.block;
    if (block.size() < at + size)
        block.resize(at + size);
    const long long got = platform::read_at(rows.file, offset, block.data() + at, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The text range of `task`: from after the first blank at or past its window's first byte
// (the first cell itself for the first range) to after the first blank at or past its window's
// end, the next range's start (or the end of the file). A range whose window holds no blank to
// start after is empty: its words belong to the range before. Reads its cells.
bool read_text_range(ParallelRows& rows, Slot& slot, std::int64_t task)
{
    const long long window = static_cast<long long>(rows.window);
    const long long a = rows.data_start + task * window;
    const long long b = std::min(a + window, rows.data_end);
    const long long from = task == 0 ? a : std::max(rows.data_start, a - lead_bytes);
    const std::vector<char>& block = slot.text.block;
    const long long first_reach = std::min(b + static_cast<long long>(word_reach), rows.data_end);
    std::size_t got = read_text_bytes(rows, slot, 0, from, static_cast<std::size_t>(first_reach - from));
    const bool file_short = from + static_cast<long long>(got) < first_reach;

    std::size_t start = static_cast<std::size_t>(a - from);
    bool empty = false;
    if (task > 0) {
        const std::size_t last = std::min(static_cast<std::size_t>(b - 1 - from), got);
        std::size_t i = static_cast<std::size_t>(a - 1 - from);
        while (i < last && !is_blank(block[i]))
            ++i;
        empty = i >= last;
        start = i + 1;
    }
    slot.cells_read = 0;
    slot.cut_short = false;
    if (empty)
        return true;
    std::size_t end = got;
    bool word_cut = false;
    if (b < rows.data_end && !file_short) {
        // The word that runs on past the window's end is the range's. As the one-thread reader
        // reads it: whole up to text_longest_word from its first character, cut there beyond.
        const std::size_t from_end = static_cast<std::size_t>(b - 1 - from);
        std::size_t word_start = from_end;
        while (word_start > start && !is_blank(block[word_start - 1]))
            --word_start;
        const std::size_t limit = word_start + text_longest_word;
        std::size_t i = from_end;
        for (;;) {
            while (i < got && i < limit && !is_blank(block[i]))
                ++i;
            if (i >= limit) {
                end = limit;
                word_cut = true;
                break;
            }
            if (i < got) {
                end = i + 1;
                break;
            }
            const long long reached = from + static_cast<long long>(got);
            if (reached >= rows.data_end)
                break;
            const std::size_t more = static_cast<std::size_t>(std::min<long long>(
                std::max<long long>(static_cast<long long>(got), 1 << 16), rows.data_end - reached));
            const std::size_t added = read_text_bytes(rows, slot, got, reached, more);
            got += added;
            end = got;
            if (added == 0)
                break;  // the file is shorter than it was: it ends here
        }
    }
    if (start >= end)
        return true;
    text_input_in_block(slot.text, start, end, word_cut);
    // No more cells than half the characters and one: each cell after the first takes at least
    // a blank or a sign of its own besides a character.
    std::size_t capacity = (end - start) / 2 + 2;
    if (!reserve_cells(slot, capacity))
        return false;
    std::size_t read = 0;
    for (;;) {
        read += static_cast<std::size_t>(read_text_row(slot.text, slot.cells + read,
                                                       static_cast<std::int32_t>(capacity - read)));
        if (read < capacity)
            break;
        capacity *= 2;
        if (!reserve_cells(slot, capacity))
            return false;
    }
    slot.cells_read = static_cast<std::int64_t>(read);
    // Stopped at a word rather than at the range's end.
    std::size_t next = slot.text.next;
    while (next < slot.text.usable && is_blank(block[next]))
        ++next;
    slot.cut_short = next < slot.text.usable;
    return true;
}

// The text range's place among the cells: after those of every range before it.
bool chain_text_range(ParallelRows& rows, Slot& slot, std::int64_t task)
{
    std::unique_lock<std::mutex> hold(rows.lock);
    rows.chain_changed.wait(hold, [&] { return rows.stop || rows.chained_task == task - 1; });
    if (rows.stop)
        return false;
    slot.first_cell = rows.chained_end;
    rows.chained_end += slot.cells_read;
    rows.chained_task = task;
    const bool complete = rows.chained_end >= rows.total_cells;
    // Words after the grid's last cell are not read, whatever they are.
    if (complete)
        slot.cut_short = false;
    else if (task + 1 == rows.task_count)
        slot.cut_short = true;  // the file ends first
    if (complete || slot.cut_short) {
        rows.task_limit = std::min(rows.task_limit, task + 1);
        rows.work_changed.notify_all();
    }
    rows.chain_changed.notify_all();
    return true;
}

bool read_binary_range(ParallelRows& rows, Slot& slot, std::int64_t task)
{
    slot.first_cell = task * rows.range_cells;
    const std::int64_t count = std::min(rows.range_cells, rows.total_cells - slot.first_cell);
    const std::size_t width = value_bytes(rows.input);
    if (!reserve_cells(slot, static_cast<std::size_t>(count)))
        return false;
    const long long offset = rows.data_start + slot.first_cell * static_cast<long long>(width);
    const long long got = platform::read_at(rows.file, offset, slot.cells, static_cast<std::size_t>(count) * width);
    const std::int64_t values = got > 0 ? got / static_cast<long long>(width) : 0;
    widen_file_values(rows.input, reinterpret_cast<const char*>(slot.cells), slot.cells,
                      static_cast<std::size_t>(values));
    slot.cells_read = values;
    slot.cut_short = values < count;
    if (slot.cut_short) {
        const std::lock_guard<std::mutex> hold(rows.lock);
        rows.task_limit = std::min(rows.task_limit, task + 1);
        rows.work_changed.notify_all();
    }
    return true;
}

// Classifies the range's cells that belong to the output and makes their bytes. Of a range cut
// short only the rows before the one it stops in belong to it, as one thread writes them.
void make_range(ParallelRows& rows, Slot& slot)
{
    const std::int64_t first = slot.first_cell;
    std::int64_t kept = std::max<std::int64_t>(0, std::min(slot.cells_read, rows.total_cells - first));
    if (slot.cut_short) {
        const std::int64_t stop = first + slot.cells_read;
        kept = std::max<std::int64_t>(0, stop / rows.columns * rows.columns - first);
    }
    slot.cells_kept = kept;
    stats_reset(slot.stats, rows.rule.output_nodata);
    classify_cells_keeping(rows.statistics, rows.rule, slot.cells, slot.cells, static_cast<std::int32_t>(kept),
                           slot.stats);
    if (rows.output == GridEncoding::single) {
        slot.narrow.resize(static_cast<std::size_t>(kept));
        narrow_to_file_order(slot.cells, slot.narrow.data(), static_cast<std::size_t>(kept));
        return;
    }
    if (rows.output != GridEncoding::text)
        return;  // a double output's bytes are the classes themselves
    slot.text_out.bytes.clear();
    slot.text_out.row_ends.clear();
    if (!slot.batch.sink)
        slot.batch = row_batch_in_memory(&slot.text_out);
    RowBatch& batch = slot.batch;
    batch.used = 0;
    batch.row_ends.clear();
    // The rows before, as a batch writing the whole grid would count them (the first row alone
    // starts a line where rows end in tabs).
    batch.rows_written = first / rows.columns;
    const std::int32_t columns = rows.columns;
    const auto column = static_cast<std::int32_t>(first % columns);
    std::int64_t done = 0;
    if (column > 0 && kept > 0) {
        const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(kept, columns - column));
        write_text_row_part(batch, slot.cells, column, part, columns, rows.end_line);
        done = part;
    }
    if (const auto whole = static_cast<std::int32_t>((kept - done) / columns); whole > 0) {
        std::int32_t written = 0;
        write_text_rows(batch, slot.cells + done, columns, whole, rows.end_line, written);
        done += static_cast<std::int64_t>(whole) * columns;
    }
    if (done < kept)
        write_text_row_part(batch, slot.cells + done, 0, static_cast<std::int32_t>(kept - done), columns,
                            rows.end_line);
    batch_write(batch);
}

void run_task(ParallelRows& rows, Slot& slot, std::int64_t task)
{
    slot.no_memory = false;
    slot.cut_short = false;
    slot.cells_read = 0;
    slot.cells_kept = 0;
    // A thread's allocation that fails ends its range as the pipeline's would: the writer
    // reports it when the range's turn comes.
    try {
        if (rows.input == GridEncoding::text) {
            if (!read_text_range(rows, slot, task)) {
                slot.no_memory = true;
                slot.cells_read = 0;
            }
            if (!chain_text_range(rows, slot, task) || slot.no_memory)
                return;
        } else if (!read_binary_range(rows, slot, task)) {
            slot.no_memory = true;
            return;
        }
        make_range(rows, slot);
    } catch (const std::bad_alloc&) {
        slot.no_memory = true;
    } catch (const std::length_error&) {
        slot.no_memory = true;
    }
}

void work(ParallelRows& rows)
{
    std::unique_lock<std::mutex> hold(rows.lock);
    for (;;) {
        rows.work_changed.wait(hold, [&] {
            return rows.stop || rows.next_task >= rows.task_limit || slot_of(rows, rows.next_task).state == SlotState::free;
        });
        if (rows.stop || rows.next_task >= rows.task_limit)
            return;
        const std::int64_t task = rows.next_task++;
        Slot& slot = slot_of(rows, task);
        slot.state = SlotState::running;
        slot.task = task;
        hold.unlock();
        run_task(rows, slot, task);
        hold.lock();
        slot.state = SlotState::ready;
        if (task == rows.write_task)
            rows.range_ready.notify_one();
        // The next range may be free for another thread already.
        if (rows.next_task < rows.task_limit && slot_of(rows, rows.next_task).state == SlotState::free)
            rows.work_changed.notify_one();
    }
}

void stop_threads(ParallelRows& rows)
{
    {
        const std::lock_guard<std::mutex> hold(rows.lock);
        rows.stop = true;
    }
    rows.work_changed.notify_all();
    rows.chain_changed.notify_all();
    rows.range_ready.notify_all();
    for (std::thread& worker : rows.workers)
        worker.join();
    rows.workers.clear();
}

double largest_magnitude(const RunningStats& stats)
{
    return stats.count > 0 ? std::fmax(std::fabs(stats.min), std::fabs(stats.max)) : 0;
}

// Adds a range's statistics to those of the ranges before it, as adding its classes one by one
// would. Every class counted is a floor, so a whole number: while the count times the largest
// magnitude and the sum of squares stay below 2^53 (a sum of squares rounds only at or beyond
// it, so one below it was exact), every sum of the ranges and of their join is exact, and the
// minimum and maximum of the join are those of one pass (each changes only on a strictly
// smaller or greater value, so the first of equal values stays). Once that no longer holds the
// classes are added one by one.
void join_stats(ParallelRows& rows, RunningStats& stats, const Slot& slot)
{
    const RunningStats& part = slot.stats;
    stats.nodata_classes += part.nodata_classes;
    if (!rows.stats_one_by_one && part.count > 0) {
        const double most = std::fmax(largest_magnitude(stats), largest_magnitude(part));
        const double count = stats.count + part.count;
        rows.stats_one_by_one = !(most <= stats_biggest_exact_root && count * most < stats_exact_bound &&
                                  stats.sum_of_squares + part.sum_of_squares < stats_exact_bound);
    }
    if (rows.stats_one_by_one) {
        for (std::int64_t i = 0; i < slot.cells_kept; ++i)
            stats_add(stats, slot.cells[i]);
        return;
    }
    if (part.count == 0)
        return;
    if (stats.count == 0 || part.min < stats.min)
        stats.min = part.min;
    if (stats.count == 0 || part.max > stats.max)
        stats.max = part.max;
    stats.sum = stats.sum + part.sum;
    stats.sum_of_squares = stats.sum_of_squares + part.sum_of_squares;
    stats.count = stats.count + part.count;
}

RowsResult write_failure(const RowPipeline& pipeline)
{
    const GridWriter& writer = *pipeline.writer;
    return {RowsOutcome::write_failed, grid_rows_written(writer) + 1,
            static_cast<std::int64_t>(grid_values_written(writer))};
}

// Writes the range's bytes up to the end of its last complete row, after the bytes of the row
// that waited for it; the rest waits in turn. False when a write falls short.
bool write_range(ParallelRows& rows, GridWriter& writer, Slot& slot)
{
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t last_end = 0;
    bool has_end = false;
    std::size_t first_end = 0;
    std::size_t row_size = 0;
    if (rows.output == GridEncoding::text) {
        data = slot.text_out.bytes.data();
        size = slot.text_out.bytes.size();
        has_end = !slot.text_out.row_ends.empty();
        last_end = has_end ? slot.text_out.row_ends.back() : 0;
    } else {
        const std::size_t width = value_bytes(rows.output);
        const auto kept = static_cast<std::size_t>(slot.cells_kept);
        if (rows.output == GridEncoding::double_) {
            convert_file_order(slot.cells, kept);
            data = reinterpret_cast<const char*>(slot.cells);
        } else {
            data = reinterpret_cast<const char*>(slot.narrow.data());
        }
        size = kept * width;
        row_size = static_cast<std::size_t>(rows.columns) * width;
        first_end = static_cast<std::size_t>(rows.columns - slot.first_cell % rows.columns) * width;
        has_end = kept > 0 && first_end <= size;
        last_end = has_end ? first_end + (size - first_end) / row_size * row_size : 0;
    }
    if (!has_end) {
        rows.tail.insert(rows.tail.end(), data, data + size);
        return true;
    }
    std::FILE* const file = writer.rows.file;
    if (!rows.tail.empty()) {
        if (!write_row_bytes(file, rows.tail.data(), rows.tail.size(), nullptr, 0, writer.rows))
            return false;
        rows.tail.clear();
    }
    const bool written = rows.output == GridEncoding::text
                             ? write_row_bytes(file, data, last_end, slot.text_out.row_ends.data(),
                                               slot.text_out.row_ends.size(), writer.rows)
                             : write_even_rows(file, data, last_end, first_end, row_size, writer.rows);
    if (!written)
        return false;
    rows.tail.assign(data + last_end, data + size);
    return true;
}

}  // namespace

void ParallelRowsEnd::operator()(ParallelRows* rows) const
{
    if (!rows)
        return;
    stop_threads(*rows);
    for (Slot& slot : rows->slots)
        std::free(slot.cells);
    delete rows;
}

ParallelRows* parallel_rows_open(RowPipeline& pipeline, int threads)
{
    if (threads <= 1 || !pipeline.reader || !pipeline.writer)
        return nullptr;
    const GridReader& reader = *pipeline.reader;
    const GridWriter& writer = *pipeline.writer;
    const auto plain = [](GridEncoding e) {
        return e == GridEncoding::text || e == GridEncoding::single || e == GridEncoding::double_;
    };
    if (!plain(reader.encoding) || !plain(writer.encoding) || pipeline.columns < 1 || pipeline.rows < 1 ||
        !reader.file || !platform::reads_at_offsets(reader.file))
        return nullptr;
    const Split split = split_sizes();
    const long long size = platform::file_size(reader.file);
    if (size < 0 || size < split.min_bytes)
        return nullptr;
    long long data_start = 0;
    if (reader.encoding == GridEncoding::text) {
        if (!platform::text_reads_are_file_bytes())
            return nullptr;
        data_start = text_input_offset(reader.text);
        if (data_start < 0 || data_start > size)
            return nullptr;
    } else {
        data_start = static_cast<long long>(header_bytes(reader.encoding));
    }
    auto rows = std::unique_ptr<ParallelRows, ParallelRowsEnd>(new (std::nothrow) ParallelRows);
    if (!rows)
        return nullptr;
    rows->file = reader.file;
    rows->input = reader.encoding;
    rows->output = writer.encoding;
    rows->end_line = writer.end_line;
    rows->columns = pipeline.columns;
    rows->total_cells = static_cast<std::int64_t>(pipeline.columns) * pipeline.rows;
    rows->data_start = data_start;
    rows->data_end = size;
    rows->window = split.window;
    if (reader.encoding == GridEncoding::text) {
        const long long window = static_cast<long long>(split.window);
        rows->task_count = std::max<long long>(1, (size - data_start + window - 1) / window);
    } else {
        std::int64_t cells = std::max<std::int64_t>(1, static_cast<std::int64_t>(split.window / value_bytes(reader.encoding)));
        // Whole rows where a window holds one, so that few rows wait for their end.
        if (cells >= pipeline.columns)
            cells = cells / pipeline.columns * pipeline.columns;
        rows->range_cells = cells;
        rows->task_count = (rows->total_cells + cells - 1) / cells;
    }
    rows->task_limit = rows->task_count;
    rows->threads = static_cast<int>(std::min<std::int64_t>(threads, rows->task_count));
    // A few ranges more than threads, so that every thread has one to make while the writer
    // writes.
    rows->slots.resize(static_cast<std::size_t>(rows->threads + std::max(2, rows->threads / 2)));
    return rows.release();
}

bool parallel_rows_start(ParallelRows& rows, const ClassRule& rule, bool statistics)
{
    rows.rule = rule;
    rows.statistics = statistics;
    rows.workers.reserve(static_cast<std::size_t>(rows.threads));
    for (int i = 0; i < rows.threads; ++i) {
        // The standard library tells a thread it cannot start only by an exception; fewer
        // threads then make the rows, and none leaves them to the one-thread way.
        try {
            rows.workers.emplace_back(work, std::ref(rows));
        } catch (const std::system_error&) {
            break;
        }
    }
    return !rows.workers.empty();
}

RowsResult parallel_next_rows(RowPipeline& pipeline)
{
    ParallelRows& rows = *pipeline.parallel;
    GridWriter& writer = *pipeline.writer;
    Slot& slot = slot_of(rows, rows.write_task);
    {
        std::unique_lock<std::mutex> hold(rows.lock);
        rows.range_ready.wait(hold, [&] { return slot.state == SlotState::ready && slot.task == rows.write_task; });
    }
    if (slot.no_memory) {
        stop_threads(rows);
        return {RowsOutcome::no_memory, 0, 0};
    }
    join_stats(rows, pipeline.stats, slot);
    bool written = false;
    // The bytes of a row begun are kept in a growing buffer; without room for them the run ends
    // as the pipeline's does, its threads stopped before the files close.
    try {
        written = write_range(rows, writer, slot);
    } catch (const std::bad_alloc&) {
        stop_threads(rows);
        return {RowsOutcome::no_memory, 0, 0};
    }
    if (!written) {
        stop_threads(rows);
        return write_failure(pipeline);
    }
    pipeline.rows_done = static_cast<std::int32_t>(writer.rows.rows_written);
    if (slot.cut_short) {
        // The row it stops in never reaches the file; the rows before it do.
        stop_threads(rows);
        rows.tail.clear();
        if (!write_pending_rows(writer))
            return write_failure(pipeline);
        const std::int64_t stop = slot.first_cell + slot.cells_read;
        return {RowsOutcome::read_stopped, stop / rows.columns + 1, stop % rows.columns};
    }
    if (slot.first_cell + slot.cells_kept >= rows.total_cells) {
        stop_threads(rows);
        if (!write_pending_rows(writer))
            return write_failure(pipeline);
        return {RowsOutcome::done, 0, 0};
    }
    {
        const std::lock_guard<std::mutex> hold(rows.lock);
        slot.state = SlotState::free;
        ++rows.write_task;
    }
    rows.work_changed.notify_one();
    return {RowsOutcome::more, 0, 0};
}

}  // namespace grid
