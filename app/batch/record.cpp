/*
 * Turns the outcome of one grid into a CSV row and back, keeps that row in a file found by hashing
 * the input's name, and decides whether a kept outcome still holds. Writing and reading mirror
 * each other field by field, so a change to the columns must be made in the header, the writer and
 * the parser together. Reading is strict: a row that is cut short, has a malformed field or
 * contradicts itself gives no record. Whether an outcome still holds is judged by comparing the
 * identities in the record with fresh stamps of the files.
 */
#include "app/batch/record.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/batch/files.h"
#include "app/batch/places.h"
#include "grid/text/number_text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A name like a,"b" becomes "a,""b""", which split_row turns back into the same bytes.
std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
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
    // There is always a last field to append to, so an empty field, even the first, needs no case
    // of its own.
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
            // The index is already past the line end, so this holds only when that is the row's
            // last byte; anything after it makes the row invalid. Line ends within quotes were
            // taken as text above.
            return i == row.size();
        } else if (c == '\r') {
            return false;
        } else {
            fields.back() += c;
        }
    }
    // The bytes ran out before an unquoted line end: the row was cut short, perhaps inside quotes.
    return false;
}

bool parse_double(const std::string& text, double& value)
{
    return grid::parse_number_word(text.data(), text.data() + text.size(), value);
}

bool parse_whole(const std::string& text, unsigned long long& value)
{
    // Nineteen digits always fit in 64 bits, so strtoull cannot overflow. Checking the digits
    // first also keeps out the signs and leading spaces it would accept.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// The parts of an identity_text; false when it is not one.
struct Identity {
    unsigned long long size = 0;
    unsigned long long seconds = 0;
    unsigned long long nanoseconds = 0;
    unsigned long long inode = 0;
    unsigned long long device = 0;
    std::string host;
};

// Reads for example "1024 50.000000005 77 8@n1": size 1024, second 50, nanosecond 5, inode 77,
// device 8, host n1. Each space starts a new word, so a doubled space or a host with a space in it
// makes the count wrong and the text is refused. After a false return `identity` may be partly
// filled.
bool parse_identity(const std::string& text, Identity& identity)
{
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ' ')
            words.emplace_back();
        else
            words.back() += c;
    }
    if (words.size() != 4)
        return false;
    const std::size_t point = words[1].find('.');
    const std::size_t at = words[3].find('@');
    // The point and exactly nine digits make 10 characters. A shorter fraction would be read as
    // the wrong number of nanoseconds: ".5" as 5.
    if (point == std::string::npos || words[1].size() - point != 10 || at == std::string::npos ||
        at + 1 == words[3].size())
        return false;
    identity.host = words[3].substr(at + 1);
    return parse_whole(words[0], identity.size) && parse_whole(words[1].substr(0, point), identity.seconds) &&
           parse_whole(words[1].substr(point + 1), identity.nanoseconds) && parse_whole(words[2], identity.inode) &&
           parse_whole(words[3].substr(0, at), identity.device);
}

// Whether the fields of a record read back agree with each other (see parse_record_row).
bool consistent(const GridRecord& record)
{
    // Only whether each text parses matters here, so both go into the same scratch value.
    Identity identity;
    const bool input_known = parse_identity(record.input_identity, identity);
    const bool output_known = parse_identity(record.output_identity, identity);
    // An empty input identity is allowed, but one that is there must parse.
    if (!record.input_identity.empty() && !input_known)
        return false;
    // An empty output identity does not parse, so a done record without one is refused here.
    if (record.state == "done")
        return record.status == 0 && output_known;
    return record.state == "failed" && record.status != 0 && !record.stats && record.warning.empty() &&
           record.output_identity.empty();
}


}  // namespace

std::uint64_t name_hash(const std::string& name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        // Plain char is signed on some platforms; without the cast, bytes above 127 would hash
        // differently there and the record would not be found.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Six columns, then the names of the statistics, then three more. parse_record_row counts on six
// statistics, 15 fields in all.
const std::string report_header = [] {
    std::string header = "input,output,state,status,seconds,message,";
    for (const char* name : stats_names)
        header += std::string(name) + ',';
    return header + "warning,input_identity,output_identity\n";
}();

std::string identity_text(const platform::FileStamp& stamp, const std::string& host)
{
    if (!stamp.known)
        return std::string();
    char text[128];
    std::snprintf(text, sizeof text, "%llu %lld.%09lld %llu %llu@", static_cast<unsigned long long>(stamp.size),
                  static_cast<long long>(stamp.mtime_seconds), static_cast<long long>(stamp.mtime_nanoseconds),
                  static_cast<unsigned long long>(stamp.inode), static_cast<unsigned long long>(stamp.device));
    return text + host;
}

bool same_identity(const std::string& recorded, const platform::FileStamp& now, const std::string& host)
{
    Identity identity;
    // An unknown file or an unreadable identity counts as different, so doubt leads to "changed",
    // never to "the same".
    if (!now.known || !parse_identity(recorded, identity))
        return false;
    return identity.size == now.size && static_cast<long long>(identity.seconds) == now.mtime_seconds &&
           static_cast<long long>(identity.nanoseconds) == now.mtime_nanoseconds && identity.inode == now.inode &&
           (identity.host != host || identity.device == now.device);
}

std::string record_row(const GridRecord& record)
{
    // A missing grid keeps its columns but leaves status and seconds empty. Such a row is for a
    // report: parse_record_row refuses an empty status.
    const bool ran = record.state != "missing";
    std::string row = csv_field(record.input) + ',' + csv_field(record.output) + ',' +
                      record.state + ',';
    if (ran) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
        row += std::to_string(record.status) + ',' + seconds;
    } else {
        row += ',';
    }
    row += ',' + csv_field(record.message);
    if (record.stats) {
        for (double value : stats_values(*record.stats))
            row += ',' + grid::formatted_number(value);
    } else {
        // Each comma opens one empty field, so the later columns stay in place without statistics.
        row += ",,,,,,";
    }
    row += ',' + csv_field(record.warning) + ',' + csv_field(record.input_identity) + ',' +
           csv_field(record.output_identity);
    return row + '\n';
}

bool parse_record_row(const std::string& row, GridRecord& record)
{
    std::vector<std::string> fields;
    if (!split_row(row, fields) || fields.size() != 15)
        return false;
    // Clears what an earlier use left. The fields are filled before they are checked, so after a
    // false return the record must not be used.
    record = GridRecord();
    record.input = fields[0];
    record.output = fields[1];
    record.state = fields[2];
    record.message = fields[5];
    record.warning = fields[12];
    record.input_identity = fields[13];
    record.output_identity = fields[14];
    unsigned long long status = 0;
    if (!parse_whole(fields[3], status) || status > 255 || !parse_double(fields[4], record.seconds) ||
        !(record.seconds >= 0))
        return false;
    record.status = static_cast<int>(status);
    // The first statistic decides for all six: they are all there or all empty.
    if (fields[6].empty()) {
        for (std::size_t i = 7; i < 12; ++i)
            if (!fields[i].empty())
                return false;
    } else {
        StatsValues six{};
        for (std::size_t i = 0; i < six.size(); ++i)
            if (!parse_double(fields[6 + i], six[i]))
                return false;
        record.stats = stats_from_values(six);
    }
    return consistent(record);
}

std::string record_path(const std::string& status_folder, const std::string& input)
{
    char name[32];
    // Padded to 16 digits, so a small hash still has two leading digits for its folder: one
    // beginning 00ab goes to records/00.
    std::snprintf(name, sizeof name, "%016" PRIx64, name_hash(input));
    return (fs::path(status_folder) / "records" / std::string(name, 2) / (std::string(name) + ".csv"))
        .string();
}

std::string remote_vrt_path(const std::string& status_folder, const std::string& input)
{
    return record_path(status_folder, input) + ".vrt";
}

bool write_record(const std::string& status_folder, const GridRecord& record)
{
    return write_file_whole(record_path(status_folder, record.input), record_row(record));
}

std::optional<GridRecord> read_record(const std::string& status_folder, const std::string& input, bool* corrupt)
{
    GridRecord record;
    std::string row;
    const bool there = read_file(record_path(status_folder, input), row);
    const bool parsed = there && parse_record_row(row, record);
    // Set for a file that does not parse, and cleared when there is none. A valid record of
    // another input with the same hash is not corrupt, only not the one asked for.
    if (corrupt)
        *corrupt = there && !parsed;
    if (!parsed || record.input != input)
        return std::nullopt;
    return record;
}

std::string record_still_true(const GridRecord& record, const std::string& output, const std::string& host)
{
    // An outcome for another output path is of no use to this run, and counts as not done.
    if (record.state != "done" || record.output != output)
        return "not done";
    const platform::FileStamp now = batch_stamp(output);
    if (!now.known)
        return "its output is gone";
    if (!same_identity(record.output_identity, now, host))
        return "its output has changed since its run";
    // Without an input identity there is nothing to compare, so the output alone decides. An input
    // that is gone has an unknown stamp and is reported as changed.
    if (!record.input_identity.empty() && !same_identity(record.input_identity, batch_stamp(record.input), host))
        return "its input has changed since its run";
    return std::string();
}

void remove_record(const std::string& status_folder, const std::string& input)
{
    // Takes the error without throwing or reporting it; having no record to remove is fine.
    std::error_code error;
    fs::remove(record_path(status_folder, input), error);
}

}  // namespace app
