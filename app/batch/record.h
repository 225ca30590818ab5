#pragma once
// The status record of one grid of a batch, and the report that lists them: one CSV row per
// grid, under the header line
//   input,output,state,status,seconds,message,cell_count,min_value,max_value,value_sum,mean_value,std_dev,
//   warning,input_identity,output_identity
// A field that holds a comma, a double quote, a carriage return or a line end is quoted, its
// quotes doubled (RFC 4180); every other byte stands as it is, so any file name survives. A
// carriage return outside quotes is no part of a row written here (CSV readers take it for a
// line end), so a row holding one is refused.
//
// A record is "done" only while its output is the file that run wrote and its input the file
// it read: each is kept as its identity from the file's metadata (size, modification time to
// the nanosecond, inode, and the device on the host that wrote the record; for a GDAL virtual
// path, its size and modification time to the second, inode and device 0: app/batch/places.h),
// never read. A
// record whose fields disagree (a state that is not its status's, statistics or identities
// where they cannot be, a field that is not a number) is corrupt, and is read as none.
//
// A grid's record is a file of its own holding its row (no header line), under
// STATUS/records/HH/ named by a 64-bit hash of the input's name, HH its first two hex digits:
// 256 folders, so a million grids make about 4000 files a folder. It is written whole under
// another name and renamed into place, so a reader sees the old record or the new, never part.

#include <optional>
#include <cstdint>
#include <string>

#include "platform/batch_system.h"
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
    std::string warning;          // what gridbin warned of at the end of a run that succeeded
    std::string input_identity;   // identity_text of the input as the run found it; empty for a
                                  // name that is no file (one GDAL opens otherwise)
    std::string output_identity;  // and of the output it left (done only)
};

// A file's identity as a record keeps it: "SIZE SECONDS.NANOSECONDS INODE DEVICE@HOST", its size,
// modification time, inode and device, and the host that saw them. Empty for no file.
std::string identity_text(const platform::FileStamp& stamp, const std::string& host);

// Whether `recorded` (an identity_text) is the file `now` seen from `host`: size, modification
// time and inode the same, and the device too where `host` is the one that recorded it (a
// network file system's device number differs from one node to the next).
bool same_identity(const std::string& recorded, const platform::FileStamp& now, const std::string& host);

// The report's header line, with its line end.
extern const std::string report_header;

// The record as one CSV row, with its line end. A missing grid has no status or seconds.
std::string record_row(const GridRecord& record);

// Reads one record's row as record_row writes it; false when it is not such a row, or its
// fields disagree: the state done with a status other than 0 or without an output identity,
// failed with status 0, statistics, a warning or an output identity; any other state.
bool parse_record_row(const std::string& row, GridRecord& record);

// Why a done record of output `output` is no longer true, seen from `host`: its output is gone or
// another file, its input another file; empty while it is true. A record that is not done is
// never true ("not done").
std::string record_still_true(const GridRecord& record, const std::string& output, const std::string& host);

// STATUS/records/HH/HASH.csv for the grid `input`.
std::string record_path(const std::string& status_folder, const std::string& input);

// STATUS/records/HH/HASH.csv.vrt: the VRT of the grid's binary output when that is on a virtual
// file system.
std::string remote_vrt_path(const std::string& status_folder, const std::string& input);

// Writes the record of `record.input` into its place in `status_folder`, making its folder.
bool write_record(const std::string& status_folder, const GridRecord& record);

// The record of `input`, if one is there and it is of that input (not of another name of the
// same hash). `corrupt`, if given, tells whether a file was there that is no record.
std::optional<GridRecord> read_record(const std::string& status_folder, const std::string& input,
                                      bool* corrupt = nullptr);

// Removes the record of `input`, so that a run cut short leaves the grid missing.
void remove_record(const std::string& status_folder, const std::string& input);

// FNV-1a over the bytes of `name`: stable across hosts and runs, which a record's file name
// must be.
std::uint64_t name_hash(const std::string& name);

}  // namespace app
