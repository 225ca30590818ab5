#pragma once
// The status record of one grid of a batch, and the report that lists them: one CSV row per
// grid, under the header line
//   input,output,state,status,seconds,message,cell_count,min_value,max_value,value_sum,mean_value,std_dev
// A field that holds a comma, a double quote, a carriage return or a line end is quoted, its
// quotes doubled (RFC 4180); every other byte stands as it is, so any file name survives.
//
// A grid's record is a file of its own holding its row (no header line), under
// STATUS/records/HH/ named by a 64-bit hash of the input's name, HH its first two hex digits:
// 256 folders, so a million grids make about 4000 files a folder. It is written whole under
// another name and renamed into place, so a reader sees the old record or the new, never part.

#include <optional>
#include <string>

#include "stats/running_stats.h"

namespace app {

struct GridRecord {
    std::string input;
    std::string output;
    std::string state;    // "done" (status 0), "failed", or "missing" (in a report only)
    int status = 0;       // gridbin's exit status, or 128 + the signal that ended it
    double seconds = 0;   // gridbin's run, start to end
    std::string message;  // the last message gridbin printed (its progress dots left out)
    std::optional<StatsSummary> stats;  // those of a binary output's header
};

// The report's header line, with its line end.
extern const char* const report_header;

// The record as one CSV row, with its line end. A missing grid has no status or seconds.
std::string record_row(const GridRecord& record);

// Reads one row as record_row writes it; false when it is not such a row.
bool parse_record_row(const std::string& row, GridRecord& record);

// STATUS/records/HH/HASH.csv for the grid `input`.
std::string record_path(const std::string& status_folder, const std::string& input);

// Writes the record of `record.input` into its place in `status_folder`, making its folder.
bool write_record(const std::string& status_folder, const GridRecord& record);

// The record of `input`, if one is there and it is of that input (not of another name of the
// same hash).
std::optional<GridRecord> read_record(const std::string& status_folder, const std::string& input);

// Removes the record of `input`, so that a run cut short leaves the grid missing.
void remove_record(const std::string& status_folder, const std::string& input);

}  // namespace app
