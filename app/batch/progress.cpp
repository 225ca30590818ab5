/*
 * Keeps counts of a batch's grids and shows them as one line, from either of two sources. For a
 * batch run here, the grids write event bytes to a pipe and their printed lines to a second one; a
 * reader thread drains both, updates the counts and draws. For a submitted array, a polling loop
 * reads the status records and asks squeue for the running tasks. Both draw through the same
 * display state, which one thread at a time uses, so it has no lock.
 */
#include "app/batch/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/batch/record.h"
#include "platform/batch_system.h"

namespace app {
namespace {

constexpr const char* progress_variable = "GRIDBIN_BATCH_PROGRESS";
constexpr int tick_milliseconds = 200;
// Back to the first column, then erase to the end of the line.
const char* const clear_line = "\r\033[K";

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60"; 3725.4 gives
// "1:02:05".
std::string clock_text(double seconds)
{
    const long long whole = static_cast<long long>(seconds + 0.5);
    char text[64];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where the line goes and when it was last shown.
struct Display {
    std::FILE* out = nullptr;
    bool terminal = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double shown_at = 0;
    std::string shown;  // on a terminal: the line standing there now
};

// On a terminal a new text is drawn at once when a count changed, and otherwise once a second has
// passed, which keeps the clock moving without a redraw each tick. Elsewhere only the time since
// the last line counts, so a run shorter than progress_seconds prints none.
void show(Display& display, const ProgressCounts& counts, bool changed)
{
    const double now = seconds_since(display.start);
    if (display.terminal) {
        const std::string line = progress_line(counts, now);
        if (line == display.shown || (!changed && now - display.shown_at < 1))
            return;
        std::fprintf(display.out, "%s%s", clear_line, line.c_str());
        std::fflush(display.out);
        display.shown = line;
        display.shown_at = now;
    } else if (now - display.shown_at >= progress_seconds) {
        std::fprintf(stderr, "%s\n", progress_line(counts, now).c_str());
        std::fflush(stderr);
        display.shown_at = now;
    }
}

// The lines the grids printed, passed on whole; on a terminal the progress line is cleared
// first and drawn again after.
void pass_lines(Display& display, std::string& bytes)
{
    // Only whole lines are passed on. What follows the last line end stays in `bytes` until a
    // later call finds its end, so the progress line is never drawn into the middle of a grid's
    // line.
    const std::size_t end = bytes.rfind('\n');
    if (end == std::string::npos)
        return;
    if (display.terminal && !display.shown.empty())
        std::fputs(clear_line, display.out);
    std::fwrite(bytes.data(), 1, end + 1, display.out);
    if (display.terminal && !display.shown.empty())
        std::fputs(display.shown.c_str(), display.out);
    std::fflush(display.out);
    bytes.erase(0, end + 1);
}

// Takes each byte as one event and empties the buffer. An end also takes one from running, so it
// counts on an 's' sent before it: "ssd" leaves 1 done and 1 running. Other bytes are passed over.
void count_events(ProgressCounts& counts, std::string& events)
{
    for (char c : events) {
        if (c == 's')
            ++counts.running;
        else if (c == 'd' || c == 'f') {
            ++(c == 'd' ? counts.done : counts.failed);
            --counts.running;
        }
    }
    events.clear();
}

}  // namespace

std::string progress_line(const ProgressCounts& counts, double elapsed)
{
    std::string line = "gridbin-batch: " + std::to_string(counts.done) + " done, " + std::to_string(counts.failed) +
                       " failed, ";
    // A negative count means the number is not known, and the part is left out.
    if (counts.running >= 0)
        line += std::to_string(counts.running) + " running ";
    line += "of " + std::to_string(counts.total) + ", " + clock_text(elapsed) + " elapsed";
    const long long finished = counts.done + counts.failed;
    // The time left assumes the remaining grids go at the average pace so far: 4 of 10 finished
    // after 60 seconds gives 60 * 6 / 4 = 90, "1:30". With none finished there is no pace, and the
    // division would be by zero.
    if (finished > 0 && finished < counts.total)
        line += ", about " +
                clock_text(elapsed * static_cast<double>(counts.total - finished) / static_cast<double>(finished)) +
                " left";
    return line;
}

platform::ProcessOutcome run_with_progress(const BatchOptions& options, const std::vector<std::string>& command,
                                           long long total, int& stopped, std::FILE* out)
{
    int events[2] = {-1, -1};
    int lines[2] = {-1, -1};
    // Without a pipe the command still runs, only without progress; showing it is never a reason
    // to fail.
    if (options.quiet || !platform::make_report_pipe(events[0], events[1]))
        return platform::run_process_group(command, stopped);
    if (!platform::make_report_pipe(lines[0], lines[1])) {
        platform::close_descriptor(events[0]);
        platform::close_descriptor(events[1]);
        return platform::run_process_group(command, stopped);
    }
    // Must be set before the command starts, since its programs inherit the environment along with
    // the descriptor.
    platform::set_environment(progress_variable, std::to_string(events[1]).c_str());
    Display display;
    display.out = out;
    display.terminal = platform::is_terminal(out);
    ProgressCounts counts;
    counts.total = total;
    // From here until the join, the display and the counts belong to this thread.
    std::thread reader([&] {
        platform::block_stop_signals_in_thread();
        const int from[2] = {events[0], lines[0]};
        std::string got[2];
        bool ended[2] = {false, false};
        if (display.terminal)
            show(display, counts, true);
        // Goes on until both pipes have ended, so events and lines still in them after the last
        // program ends are counted and printed.
        while (!ended[0] || !ended[1]) {
            platform::read_reports(from, got, ended, tick_milliseconds);
            const bool changed = !got[0].empty();
            count_events(counts, got[0]);
            pass_lines(display, got[1]);
            show(display, counts, changed);
        }
        // A last line that came without its line end would otherwise be held back for good.
        if (!got[1].empty())
            got[1] += '\n';
        pass_lines(display, got[1]);
        if (display.terminal) {
            std::fputs(clear_line, out);
            std::fflush(out);
        }
    });
    const platform::ProcessOutcome outcome = platform::run_process_group(command, stopped, lines[1]);
    // Every program of the group has ended: the reader sees the ends of both pipes.
    platform::close_descriptor(events[1]);
    // A pipe ends only when every write end is closed, this process's own included; with one left
    // open the join below would wait forever. The read ends are closed after the join because the
    // reader still uses them.
    platform::close_descriptor(lines[1]);
    reader.join();
    platform::close_descriptor(events[0]);
    platform::close_descriptor(lines[0]);
    // The descriptor's number is no longer valid; report_grid takes an empty value as no pipe.
    platform::set_environment(progress_variable, "");
    return outcome;
}

void report_grid(char what)
{
    // The variable is read once, at the first report, and the answer is kept for the life of the
    // process. Unset or empty gives -1, and reports then do nothing.
    static const int descriptor = [] {
        const char* named = std::getenv(progress_variable);
        return named && *named ? std::atoi(named) : -1;
    }();
    if (descriptor >= 0)
        platform::write_report(descriptor, std::string(1, what));
}

void watch_records(RecordWatch& watch)
{
    platform::block_stop_signals_in_thread();
    Display display;
    display.out = watch.out;
    display.terminal = platform::is_terminal(watch.out);
    // One flag for each name, set once its record is counted, so that no grid is counted twice and
    // its file is not read again.
    std::vector<char> seen(watch.names->size(), 0);
    ProgressCounts counts;
    counts.total = static_cast<long long>(watch.names->size());
    // Starts one period in the past, so the first look comes after the first tick.
    double looked_at = -progress_seconds;
    while (!watch.finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(tick_milliseconds));
        const double now = seconds_since(display.start);
        // The short sleep lets `finished` be noticed soon, while the records and the queue are
        // asked less often: each second on a terminal, else every progress_seconds.
        if (now - looked_at < (display.terminal ? 1 : progress_seconds))
            continue;
        looked_at = now;
        for (std::size_t i = 0; i < seen.size() && !watch.finished; ++i) {
            if (seen[i])
                continue;
            const std::string& input = (*watch.names)[i];
            const platform::FileStamp stamp = platform::file_stamp(record_path(watch.options->status_folder, input));
            // A record older than the submit is from an earlier run. The grid stays unseen and is
            // looked at again next time.
            if (!stamp.known || stamp.mtime_seconds < watch.since_seconds)
                continue;
            const std::optional<GridRecord> record = read_record(watch.options->status_folder, input);
            if (!record)
                continue;
            seen[i] = 1;
            // A record that parses is either done or failed, so whatever is not done is failed.
            ++(record->state == "done" ? counts.done : counts.failed);
        }
        // With -h and -r squeue prints one line for each array task and no header, so the line
        // ends are the number of tasks.
        const platform::ProcessOutcome queue =
            platform::run_process({"squeue", "-h", "-r", "-t", "RUNNING", "-j", watch.array_job, "-o", "%i"}, 1 << 16);
        long long tasks = -1;
        if (queue.started && queue.status == 0) {
            tasks = 0;
            for (char c : queue.output)
                tasks += c == '\n';
        }
        const long long left = counts.total - counts.done - counts.failed;
        // Each task is taken to run one grid per CPU, but never more than are left: 3 tasks of 8
        // CPUs with 10 grids left show 10, not 24.
        counts.running = tasks < 0 ? -1 : std::min(left, tasks * watch.options->slurm.cpus_per_task);
        show(display, counts, true);
    }
    if (display.terminal && !display.shown.empty()) {
        std::fputs(clear_line, display.out);
        std::fflush(display.out);
    }
}

}  // namespace app
