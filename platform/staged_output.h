#pragma once
// An output written whole before it takes its name: its files are made in a folder of the run's
// own beside the output (created with a fresh name, readable and writable by its owner alone),
// then renamed into the output's folder when the run has succeeded, or removed. A rename
// replaces whatever stood at the name (a link as a link) and never writes through it, and an
// older output keeps its bytes until that moment.
//
// Used for outputs that another library writes by name (a GeoTIFF through GDAL), where neither
// the file nor the files written beside it can be checked once it is opened.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct StagedOutput {
    std::string folder;      // the run's own folder, "" when none was made
    std::string output;      // the output's name as given
    std::string staged;      // the output's file inside `folder`, under the output's own base name
    std::vector<std::string> signal_names;  // what the signal handler removes, `folder` last
};

// Makes the staging folder beside `output` (in its folder, as ".gridbin-" and six random
// characters), or in the folder `place` when it is given (an output that is no local file, such
// as an object in a bucket, published by the caller). False, with nothing made, when that
// folder cannot be written.
bool stage_output(const std::string& output, StagedOutput& staged, const std::string& place = {});

// The names of the files in the staging folder, the staged file itself last (absent when it is
// not there). False when the folder cannot be read.
bool staged_entries(const StagedOutput& staged, std::vector<std::string>& entries);

// Files that may appear in the staging folder, under their names there: removed (with the
// folder) if the process is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE while the output is
// staged, before the signal ends it as it would have. Give every name that the writer may make
// beside the staged file; the staged file itself is always among them.
void remove_staged_on_signal(StagedOutput& staged, const std::vector<std::string>& names);

// Moves every file of the staging folder to the output's folder under the same name, the staged
// file itself last, and removes the folder. False with the name that failed in `failed`; the
// files not yet moved are then removed.
bool publish_staged(StagedOutput& staged, std::string& failed);

// Removes the staging folder and everything in it.
void discard_staged(StagedOutput& staged);

// What remove_side_file did.
enum class SideRemove { removed, none, kept, failed };

// Removes `name` when it is a regular file that is none of `kept`, or a symbolic link (the
// link itself, whatever it points to); `kept` when it is one of `kept` and stays; `none` when
// nothing, or something else (a folder, a device), is there.
SideRemove remove_side_file(const std::string& name, const std::vector<FileId>& kept);

// True when `name` is a symbolic link.
bool is_symbolic_link(const std::string& name);

}  // namespace platform
