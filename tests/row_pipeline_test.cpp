// The row loop on three threads must come out exactly as doing the rows one at a time: the
// same outcome, the same rows written in order, none classified after the first short read
// and none written after the first failed write, and no slot reused while a row is in it. Stages that
// dawdle at random shake out the orders in which the threads meet.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/row_pipeline.h"

namespace {

constexpr std::int64_t never = -1;

struct Trial {
    std::int64_t rows;
    int slots;
    std::int64_t short_row;    // the read of this row fails (never: none does)
    std::int64_t failed_write; // the write of this row fails
    bool threaded;
};

struct Record {
    std::mutex mutex;
    std::vector<std::int64_t> classified;
    std::vector<std::int64_t> written;
    std::vector<std::int64_t> input_slots;
    std::vector<std::int64_t> output_slots;
    bool slot_mixed_up = false;
};

void dawdle(std::minstd_rand& random)
{
    const unsigned r = random() % 16;
    if (r == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    else if (r < 4)
        std::this_thread::yield();
}

app::RowsEnd one_at_a_time_outcome(const Trial& t, std::int64_t& classified, std::int64_t& written)
{
    classified = written = 0;
    for (std::int64_t row = 0; row < t.rows; ++row) {
        if (row == t.short_row)
            return app::RowsEnd::read_stopped;
        ++classified;
        if (row == t.failed_write)
            return app::RowsEnd::write_stopped;
        ++written;
    }
    return app::RowsEnd::complete;
}

app::RowsEnd run_trial(const Trial& t, Record& record, unsigned seed)
{
    record.input_slots.assign(static_cast<std::size_t>(t.slots), never);
    record.output_slots.assign(static_cast<std::size_t>(t.slots), never);
    std::minstd_rand read_random(seed), classify_random(seed + 1), write_random(seed + 2);
    app::RowStages stages;
    stages.read = [&](std::int64_t row, int slot) {
        dawdle(read_random);
        if (row == t.short_row)
            return false;
        const std::lock_guard lock(record.mutex);
        record.input_slots[static_cast<std::size_t>(slot)] = row;
        return true;
    };
    stages.classify = [&](std::int64_t row, int slot) {
        dawdle(classify_random);
        const std::lock_guard lock(record.mutex);
        if (record.input_slots[static_cast<std::size_t>(slot)] != row)
            record.slot_mixed_up = true;
        record.output_slots[static_cast<std::size_t>(slot)] = row;
        record.classified.push_back(row);
    };
    stages.write = [&](std::int64_t row, int slot) {
        dawdle(write_random);
        const std::lock_guard lock(record.mutex);
        if (record.output_slots[static_cast<std::size_t>(slot)] != row)
            record.slot_mixed_up = true;
        if (row == t.failed_write)
            return false;
        record.written.push_back(row);
        return true;
    };
    return app::run_rows(t.rows, t.slots, t.threaded, stages);
}

std::vector<std::int64_t> first_rows(std::int64_t count)
{
    std::vector<std::int64_t> rows;
    for (std::int64_t row = 0; row < count; ++row)
        rows.push_back(row);
    return rows;
}

TEST(RowPipeline, EndsAsOneRowAtATimeWouldInEveryOrder)
{
    std::vector<Trial> trials;
    for (const bool threaded : {true, false})
        for (const int slots : {1, 2, 3, 4, 5, 8, 32})
            for (const std::int64_t rows : {0, 1, 2, 9, 60})
                for (const std::int64_t short_row : {never, std::int64_t{0}, rows / 2, rows - 1})
                    for (const std::int64_t failed_write : {never, std::int64_t{0}, rows / 3, rows - 1})
                        trials.push_back({rows, slots, short_row, failed_write, threaded});
    unsigned seed = 1;
    for (const Trial& t : trials) {
        SCOPED_TRACE(testing::Message() << "rows " << t.rows << ", slots " << t.slots << ", short row "
                                        << t.short_row << ", failed write " << t.failed_write
                                        << (t.threaded ? ", threaded" : ", one thread"));
        Record record;
        // A pipeline that deadlocks fails here rather than hanging the suite.
        auto outcome = std::async(std::launch::async, [&] { return run_trial(t, record, seed); });
        if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the row loop did not finish";
            std::abort();
        }
        seed += 3;
        std::int64_t classified = 0, written = 0;
        EXPECT_EQ(outcome.get(), one_at_a_time_outcome(t, classified, written));
        // Classifying may run ahead of a write that fails (its classes are never used),
        // never past a row that could not be read.
        const std::int64_t readable = t.short_row == never ? t.rows : t.short_row;
        const auto ahead = static_cast<std::int64_t>(record.classified.size());
        EXPECT_EQ(record.classified, first_rows(ahead));
        EXPECT_GE(ahead, classified);
        EXPECT_LE(ahead, t.threaded ? readable : classified);
        EXPECT_EQ(record.written, first_rows(written));
        EXPECT_FALSE(record.slot_mixed_up);
    }
}

}  // namespace
