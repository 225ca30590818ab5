/*
 * Turns a GridRecord into one CSV row and back, and keeps each grid's row in a file of its own
 * under the status folder. The file's path comes from a hash of the input name, so another process
 * can find it without an index. record_row and parse_record_row must agree on the twelve columns
 * of report_header. A row that is cut short or belongs to another input reads as no record.
 */
#include "app/batch_record.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/batch_files.h"
#include "grid/number_text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside is doubled, as split_row expects: a"b,c becomes "a""b,c".
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Splits one CSV row (with its line end) into its fields; false when it is cut short.
bool split_row(const std::string& row, std::vector<std::string>& fields)
{
    // One empty field from the start, so that back() has something to append to.
    fields.assign(1, std::string());
    std::size_t i = 0;
    bool quoted = false;
    while (i < row.size()) {
        const char c = row[i++];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (i < row.size() && row[i] == '"')
                fields.back() += row[i++];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            // A line end outside quotes must be the last byte; anything after it makes the row
            // invalid.
            return i == row.size();
        } else {
            fields.back() += c;
        }
    }
    return false;
}

bool parse_double(const std::string& text, double& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const grid::ParsedNumber number = grid::parse_number_in_full(first, last);
    value = number.value;
    return number.ok && number.end == last && !text.empty();
}

// FNV-1a over the name's bytes: stable across hosts and runs, which a record path must be.
std::uint64_t name_hash(const std::string& name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        // Without the cast, bytes from 0x80 up would widen differently where char is signed, and
        // the same name would get another path.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

const char* const report_header =
    "input,output,state,status,seconds,message,cell_count,min_value,max_value,value_sum,"
    "mean_value,std_dev\n";

std::string record_row(const GridRecord& record)
{
    const bool ran = record.state != "missing";
    std::string row = csv_field(record.input) + ',' + csv_field(record.output) + ',' +
                      record.state + ',';
    if (ran) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
        row += std::to_string(record.status) + ',' + seconds;
    } else {
        // A missing grid has empty status and seconds, which parse_record_row skips on the same
        // state.
        row += ',';
    }
    row += ',' + csv_field(record.message);
    if (record.stats) {
        const StatsSummary& s = *record.stats;
        for (double value : {s.cell_count, s.min_value, s.max_value, s.value_sum, s.mean_value, s.std_dev})
            row += ',' + grid::formatted_number(value);
    } else {
        row += ",,,,,,";
    }
    return row + '\n';
}

bool parse_record_row(const std::string& row, GridRecord& record)
{
    std::vector<std::string> fields;
    if (!split_row(row, fields) || fields.size() != 12)
        return false;
    record = GridRecord();
    record.input = fields[0];
    record.output = fields[1];
    record.state = fields[2];
    record.message = fields[5];
    if (record.state != "missing") {
        double status = 0;
        if (!parse_double(fields[3], status) || !parse_double(fields[4], record.seconds))
            return false;
        record.status = static_cast<int>(status);
    }
    // An empty cell_count stands for no statistics; otherwise all six have to parse.
    if (!fields[6].empty()) {
        double six[6];
        for (int i = 0; i < 6; ++i)
            if (!parse_double(fields[static_cast<std::size_t>(6 + i)], six[i]))
                return false;
        record.stats = StatsSummary{six[0], six[1], six[2], six[3], six[4], six[5]};
    }
    return true;
}

std::string record_path(const std::string& status_folder, const std::string& input)
{
    char name[32];
    // Sixteen digits with leading zeros, the first two naming the subfolder: a hash of
    // 0a1b2c3d4e5f6071 gives records/0a/0a1b2c3d4e5f6071.csv.
    std::snprintf(name, sizeof name, "%016" PRIx64, name_hash(input));
    return (fs::path(status_folder) / "records" / std::string(name, 2) / (std::string(name) + ".csv"))
        .string();
}

bool write_record(const std::string& status_folder, const GridRecord& record)
{
    return write_file_whole(record_path(status_folder, record.input), record_row(record));
}

std::optional<GridRecord> read_record(const std::string& status_folder, const std::string& input)
{
    GridRecord record;
    // A file that cannot be read comes back empty and fails the parse. The name is compared
    // because two inputs may share a hash.
    if (!parse_record_row(read_file_whole(record_path(status_folder, input)), record) || record.input != input)
        return std::nullopt;
    return record;
}

void remove_record(const std::string& status_folder, const std::string& input)
{
    // A record that is not there is no error to remove; other errors are dropped.
    std::error_code error;
    fs::remove(record_path(status_folder, input), error);
}

}  // namespace app
