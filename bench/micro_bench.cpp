// Micro-benchmarks of the per-cell work: reading a number, writing one, and the cell rule
// with the statistics. The inputs look like the benchmark grid (two decimals, some nodata)
// and its classes; each benchmark reports cells per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "grid/pipeline/classify_kernel.h"
#include "grid/text/number_text.h"
#include "grid/text/text_grid.h"
#include "stats/running_stats.h"

namespace {

constexpr int cells = 4000;

// One row of text as the benchmark grid holds it: "1657.69 730.12 -9999 ...".
std::string two_decimal_row()
{
    std::mt19937_64 random(7);
    std::string text;
    char cell[32];
    for (int i = 0; i < cells; ++i) {
        const std::uint64_t r = random();
        if (r % 20 == 0)
            std::snprintf(cell, sizeof cell, "-9999 ");
        else
            std::snprintf(cell, sizeof cell, "%d.%02d ", static_cast<int>((r >> 8) % 2000),
                          static_cast<int>((r >> 20) % 100));
        text += cell;
    }
    return text;
}

// Numbers of the rarer forms: exponents, many digits, hexadecimal, infinities.
std::string unusual_row()
{
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> spread(-1e7, 1e7);
    const char* const forms[] = {"1e5", "-2.5E-3", "0x1.8p3", "inf", "nan", "+7", ".5"};
    std::string text;
    char cell[40];
    for (int i = 0; i < cells; ++i) {
        if (i % 2 == 0)
            std::snprintf(cell, sizeof cell, "%.17g ", spread(random));
        else
            std::snprintf(cell, sizeof cell, "%s ", forms[i % 7]);
        text += cell;
    }
    return text;
}

void parse_row(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        const char* p = text.data();
        const char* const last = p + text.size();
        double sum = 0;
        while (p < last) {
            const grid::ParsedNumber number = grid::parse_number(p, last);
            sum += number.value;
            p = number.end + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * cells);
}

void BM_parse_two_decimals(benchmark::State& state) { parse_row(state, two_decimal_row()); }
void BM_parse_unusual(benchmark::State& state) { parse_row(state, unusual_row()); }

void format_row(benchmark::State& state, const std::vector<double>& values)
{
    std::vector<char> text(values.size() * (grid::max_number_chars + 1));
    for (auto _ : state) {
        char* p = text.data();
        for (double v : values) {
            p = grid::format_number(p, v);
            *p++ = '\t';
        }
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// Classes 0-199 and nodata, as the benchmark's lower limit 0 and width 10 give.
std::vector<double> class_values()
{
    std::mt19937_64 random(9);
    std::vector<double> values(cells);
    for (double& v : values)
        v = random() % 20 == 0 ? -9999.0 : static_cast<double>(random() % 200);
    return values;
}

// Values that need more than the whole-number lane: fractions, 7 to 17 digits, large.
std::vector<double> fraction_values()
{
    std::mt19937_64 random(10);
    std::uniform_real_distribution<double> spread(-1e7, 1e7);
    std::vector<double> values(cells);
    for (double& v : values)
        v = spread(random);
    return values;
}

void BM_format_classes(benchmark::State& state) { format_row(state, class_values()); }
void BM_format_fractions(benchmark::State& state) { format_row(state, fraction_values()); }

// The text writer's rows, into a batch written to the null device about every 1 MiB.
void write_rows(benchmark::State& state, const std::vector<double>& values)
{
    std::FILE* const sink = std::fopen("/dev/null", "wb");
    if (!sink) {
        state.SkipWithError("no /dev/null");
        return;
    }
    std::setvbuf(sink, nullptr, _IONBF, 0);
    grid::RowBatch batch = grid::row_batch_open(sink);
    const auto count = static_cast<std::int32_t>(values.size());
    for (auto _ : state) {
        if (!grid::write_text_row(batch, values.data(), count, true))
            state.SkipWithError("write failed");
    }
    grid::batch_write(batch);
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void BM_write_row_classes(benchmark::State& state) { write_rows(state, class_values()); }
void BM_write_row_fractions(benchmark::State& state) { write_rows(state, fraction_values()); }

// The classify kernel over one row, as the run calls it for every group of rows.
void BM_classify_row(benchmark::State& state)
{
    std::vector<double> in(cells);
    const std::string text = two_decimal_row();
    const char* p = text.data();
    for (double& v : in) {
        const grid::ParsedNumber number = grid::parse_number(p, text.data() + text.size());
        v = number.value;
        p = number.end + 1;
    }
    std::vector<double> out(cells);
    const grid::ClassRule rule{-9999, 0, 10, -9999};
    for (auto _ : state) {
        RunningStats stats;
        stats_reset(stats, rule.output_nodata);
        grid::classify_cells(rule, in.data(), out.data(), cells, stats);
        benchmark::DoNotOptimize(stats);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * cells);
}

}  // namespace

BENCHMARK(BM_parse_two_decimals);
BENCHMARK(BM_parse_unusual);
BENCHMARK(BM_format_classes);
BENCHMARK(BM_format_fractions);
BENCHMARK(BM_write_row_classes);
BENCHMARK(BM_write_row_fractions);
BENCHMARK(BM_classify_row);
BENCHMARK_MAIN();
