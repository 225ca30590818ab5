// libFuzzer target: one whole gridbin run per input, in process, on files in a private
// temporary folder. The run covers everything a user can reach: the probe, the header and
// every row of all three input encodings, the console answers, and all three output
// encodings, including a full device and an output that names the input.
//
// Input layout:
//   byte 0    bits 0-1 the output option (none, -f:t, -f:s, -f:d)
//             bits 2-3 the output name (a fresh file, the input by another name, /dev/full,
//                      a path under a regular file, which no one can create)
//             bit 4    the reply at the retry prompt, if one comes: a good name or an empty line
//   byte 1    the length n (mod 64) of the console answers
//   n bytes   the console answers (lower limit and class width)
//   the rest  the input grid
//
// Beyond the sanitizers, each run must keep these promises: a documented exit status; the
// input byte-identical afterwards; status 0 never for /dev/full; a binary output of status 0
// holding exactly its header and ncols x nrows values; and a binary input ending with status
// 5 (a short row) exactly when it holds fewer values than its header says. The number text
// is checked on the side: the answers read as strtod reads them, and the first eight grid
// bytes, taken as a double, written as "%lg" writes it whenever that reads back, and always
// reading back to the same value.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/gridbin/run.h"
#include "grid/binary/binary_grid.h"
#include "grid/detect.h"
#include "grid/base/grid_header.h"
#include "grid/text/number_text.h"
#include "grid/text/text_grid.h"

namespace {

// Rows walked per input at most, so that a header of two billion empty rows stays fast.
constexpr std::int32_t most_rows = 4096;

const char* const work_files[] = {"in.grd", "out.grd", "retry.grd", "answers"};

std::string& work_dir_name()
{
    static std::string dir;
    return dir;
}

void remove_work_dir()
{
    for (const char* file : work_files)
        std::remove((work_dir_name() + "/" + file).c_str());
    rmdir(work_dir_name().c_str());
}

// A private folder for the files of one fuzzing process, removed when it exits.
const std::string& work_dir()
{
    std::string& dir = work_dir_name();
    if (dir.empty()) {
        char name[] = "/tmp/gridbin_fuzz_XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        dir = name;
        std::atexit(remove_work_dir);
    }
    return dir;
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}

// Everything in `path`; `exists` false when it cannot be opened.
std::string read_bytes(const std::string& path, bool& exists)
{
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    exists = file != nullptr;
    if (!file)
        return bytes;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

// The header as the run will read it, through the same library calls; false when the run
// will stop before its first row anyway.
bool read_header(const std::string& path, grid::GridEncoding& encoding, grid::GridHeader& header)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        std::abort();
    bool ok = grid::detect_input_encoding(file, path, encoding) == grid::ProbeResult::recognised;
    if (ok && encoding == grid::GridEncoding::text) {
        grid::TextInput text = grid::text_input_open(file);
        ok = grid::read_text_header(text, header);
    } else if (ok) {
        ok = grid::read_binary_header(file, encoding, header);
    }
    if (file)
        std::fclose(file);
    return ok && grid::header_size_supported(header);
}

bool documented_status(int status)
{
    switch (status) {
    case app::status_ok:
    case app::status_failed:
    case app::status_unsupported_size:
    case app::status_no_memory:
    case app::status_write_failed:
    case app::status_row_read:
    case app::status_row_write:
    case app::status_output_cannot_hold:
    case app::status_raster_refused:
    case app::status_bad_input: return true;
    default: return false;
    }
}

void check(bool promise, const char* what)
{
    if (!promise) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

bool same_value(double a, double b)
{
    return std::isnan(a) ? std::isnan(b) && std::signbit(a) == std::signbit(b)
                         : std::memcmp(&a, &b, sizeof a) == 0;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// parse_number against strtod on the same text (which does skip leading blanks).
void check_parse(const std::string& text)
{
    if (text.empty() || is_blank(text[0]))
        return;
    const std::string terminated = text.substr(0, text.find('\0'));
    char* end = nullptr;
    const double expected = std::strtod(terminated.c_str(), &end);
    const auto expected_length = static_cast<std::size_t>(end - terminated.c_str());
    const grid::ParsedNumber got = grid::parse_number(text.data(), text.data() + text.size());
    check(got.ok == (expected_length > 0), "a number exactly where strtod finds one");
    if (got.ok) {
        check(static_cast<std::size_t>(got.end - text.data()) == expected_length, "the length strtod reads");
        check(same_value(got.value, expected), "the value strtod reads");
    }
}

// format_number against "%lg", and reading back.
void check_format(double value)
{
    char text[grid::max_number_chars + 1];
    char* const end = grid::format_number(text, value);
    check(end > text && end <= text + grid::max_number_chars, "a number text within its room");
    const grid::ParsedNumber back = grid::parse_number(text, end);
    check(back.ok && back.end == end && same_value(back.value, value), "a number text that reads back");
    char lg[64];
    const int length = std::snprintf(lg, sizeof lg, "%lg", value);
    const grid::ParsedNumber lg_back = grid::parse_number(lg, lg + length);
    if (lg_back.ok && same_value(lg_back.value, value))
        check(std::string(text, end) == std::string(lg, static_cast<std::size_t>(length)), "%lg where it reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    const unsigned choice = data[0];
    const std::size_t answers_size = std::min<std::size_t>(data[1] % 64, size - 2);
    const std::uint8_t* answers = data + 2;
    const std::uint8_t* grid_bytes = answers + answers_size;
    const std::size_t grid_size = size - 2 - answers_size;

    check_parse(std::string(reinterpret_cast<const char*>(answers), answers_size));
    if (grid_size >= 8) {
        double raw;
        std::memcpy(&raw, grid_bytes, sizeof raw);
        check_format(raw);
    }

    const std::string dir = work_dir();
    const std::string in_path = dir + "/in.grd";
    const std::string out_path = dir + "/out.grd";
    const std::string retry_path = dir + "/retry.grd";
    const std::string answers_path = dir + "/answers";
    std::remove(out_path.c_str());
    std::remove(retry_path.c_str());
    write_bytes(in_path, grid_bytes, grid_size);

    grid::GridEncoding in_encoding = grid::GridEncoding::text;
    grid::GridHeader header;
    const bool header_ok = read_header(in_path, in_encoding, header);
    if (header_ok && grid::walk_count(header.nrows) > most_rows)
        return -1;

    // The retry reply comes first: the fuzzed answers are only ever read as numbers, never
    // as a file name.
    const bool needs_reply = ((choice >> 2) & 3) == 1 || ((choice >> 2) & 3) == 3;
    std::string console;
    if (needs_reply)
        console = (choice & 16) ? retry_path + "\n" : "\n";
    console.append(reinterpret_cast<const char*>(answers), answers_size);
    write_bytes(answers_path, reinterpret_cast<const std::uint8_t*>(console.data()), console.size());

    const char* const options[] = {nullptr, "-f:t", "-f:s", "-f:d"};
    const char* const option = options[choice & 3];
    const std::string names[] = {out_path, dir + "/./in.grd", "/dev/full", in_path + "/out.grd"};
    const std::string& out_name = names[(choice >> 2) & 3];
    const char* argv[] = {"gridbin", in_path.c_str(), out_name.c_str(), option, nullptr};
    const int argc = option ? 4 : 3;

    std::FILE* in = std::fopen(answers_path.c_str(), "rb");
    static std::FILE* const out = std::fopen("/dev/null", "wb");
    if (!in || !out)
        std::abort();
    const int status = app::run(argc, argv, in, out);
    std::fclose(in);

    check(documented_status(status), "a documented exit status");
    bool exists = false;
    const std::string after = read_bytes(in_path, exists);
    check(exists && after == std::string(reinterpret_cast<const char*>(grid_bytes), grid_size),
          "the input unchanged");
    if (out_name == "/dev/full")
        check(status != app::status_ok, "no status 0 on a full device");
    // A binary input stops at a row exactly when it holds fewer values than its header says.
    if (header_ok && in_encoding != grid::GridEncoding::text &&
        (status == app::status_ok || status == app::status_row_read)) {
        const auto width = static_cast<std::size_t>(grid::value_width(in_encoding));
        const std::size_t cells = static_cast<std::size_t>(grid::walk_count(header.ncols)) *
                                  static_cast<std::size_t>(grid::walk_count(header.nrows));
        const bool complete = grid_size >= width * (12 + cells);
        check(complete == (status == app::status_ok), "status 5 exactly for a short binary input");
    }
    const grid::GridEncoding out_encoding = app::parse_format_option(argc, argv);
    if (status == app::status_ok && out_encoding != grid::GridEncoding::text && header_ok &&
        out_name != "/dev/full") {
        const std::string written = read_bytes(needs_reply ? retry_path : out_path, exists);
        const auto width = static_cast<std::size_t>(grid::value_width(out_encoding));
        const std::size_t cells = static_cast<std::size_t>(grid::walk_count(header.ncols)) *
                                  static_cast<std::size_t>(grid::walk_count(header.nrows));
        check(exists && written.size() == width * (12 + cells), "a complete binary output");
    }
    return 0;
}
