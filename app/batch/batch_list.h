#pragma once
// The batch a status folder holds: every grid run into it, the union of the lists of every run,
// rerun, submit and collect there, kept as STATUS/batch.list (NUL-separated, in the order the
// grids joined). A grid whose input is gone leaves it. The report, the list to run again, the
// statistics and the mosaic are always those of this whole batch, whichever part a command ran.

#include <cstdio>
#include <string>
#include <vector>

#include "app/batch/options.h"

namespace app {

struct Batch {
    std::vector<std::string> names;  // the whole batch
    long long left = 0;              // grids that left it now, their inputs gone
};

// STATUS/batch.list.
std::string batch_list_path(const std::string& status_folder);

// Whether the status folder holds a batch already.
bool batch_exists(const std::string& status_folder);

// Whether `input` is a name of the file system (not one GDAL opens otherwise: /vsi..., NAME:...)
// that names nothing there any longer.
bool input_gone(const std::string& input);

// The grids a command names are each named once and no two share an output: else a rerun could
// not tell their records apart. Prints the first that is not and returns false.
bool names_distinct(const BatchOptions& options, const std::vector<std::string>& names, std::FILE* out);

// The batch of the status folder joined by `given` (which stay in it whatever their inputs),
// without the grids whose inputs are gone, written back when it changed. False, the reason
// printed, when it cannot be read or written, or two grids of it would write one output.
bool join_batch(const BatchOptions& options, const std::vector<std::string>& given, Batch& batch, std::FILE* out);

}  // namespace app
