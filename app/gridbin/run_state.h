#pragma once
// The record of one gridbin run and the steps that the driver (app/gridbin/run.cpp) shares with
// the files of its other steps: GDAL rasters in and GeoTIFFs out (raster_steps.cpp), and the
// input's own files and the files beside an output (side_files.cpp). Internal to gridbin's
// driver; every step prints its own message and returns an exit status of app/gridbin/run.h.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/gridbin/options.h"
#include "grid/gdal/gdal_grid.h"
#include "grid/grid_file.h"
#include "grid/pipeline/row_pipeline.h"
#include "grid/projection.h"
#include "platform/platform.h"
#include "platform/staged_output.h"

namespace app::gridbin_run {

using grid::GridEncoding;

struct Run {
    std::FILE* out = nullptr;
    ConsoleInput console;
    std::string input_name;
    std::string output_name;
    GridEncoding input_encoding = GridEncoding::text;
    GridEncoding output_encoding = GridEncoding::text;
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    grid::GridReader reader;
    grid::GridWriter writer;
    grid::RowPipeline rows;
    std::int64_t dots = 0;           // progress marks printed: rows that reached the output
    grid::GridHeader header;
    grid::CellSides sides;
    grid::Placement placement;       // where the cells lie, for a GeoTIFF output
    grid::GeoTiffOptions tiff;       // a GeoTIFF output's cell type and creation options
    int threads = 0;                 // --threads: the rows' and GDAL's codec threads; 0: every usable CPU
    grid::ProjectionRead projection_read = grid::ProjectionRead::absent;
    // The input's .prj, read before the output exists, or a GDAL raster's coordinate system as
    // WKT2 (made Esri WKT only where a .prj is written)
    std::string projection;
    platform::FileId projection_id;  // the file it was read from (or found unreadable)
    // Every other file that belongs to the input: those GDAL lists for a raster it opened, and
    // the .aux.xml GDAL would read beside a text or binary grid.
    std::vector<platform::FileId> input_files;
    platform::StagedOutput staged;   // a GeoTIFF output, made whole before it takes its name
    // An output in object storage (/vsis3/, /vsigs/, /vsiaz/), of any encoding: staged in the
    // system's temporary folder and uploaded once the run has succeeded.
    bool object_output = false;
    bool cog = false;                   // -of COG: the GeoTIFF copied by GDAL's COG driver
    std::vector<std::string> cog_options;  // the COG driver's creation options
    std::string cog_source;             // the GeoTIFF the COG is copied from, in the staging folder
    double lower_limit = 0;
    double class_width = 0;
    bool limits_given = false;       // both answers came as options: no questions, no retry
    bool allow_network = false;      // --allow-network-sources
    bool quiet = false;              // -q: no prompts' text, no progress dots
    bool format_given = false;       // a -f: option chose the output encoding
    std::string statistics_file;     // --statistics: where the six go after a run that succeeded
    std::optional<double> output_nodata;  // --nodata; else the output takes the input's
    double input_nodata = 0;         // the value of the input's nodata cells

    ~Run()
    {
        // A GeoTIFF not finished is abandoned before its files go, never completed by GDAL.
        grid::grid_writer_close(writer);
        platform::discard_staged(staged);
        grid::grid_reader_close(reader);
        if (input)
            std::fclose(input);
        if (output)
            std::fclose(output);
    }
};

// "error writing into <name> \n", the one message of every write to `name` that fell short.
void print_write_error(const Run& run, const std::string& name);

// GDAL rasters in, GeoTIFFs out (raster_steps.cpp).

// The raster `run.input_name` opened through GDAL (with `driver` alone when given), once what it
// reaches for is known to be files, or the network where allowed; and what GDAL then lists for it.
int open_raster(Run& run, const std::string& driver, grid::GdalInputResult& opened);

// The input named by a path of GDAL's virtual file systems, opened through GDAL once what it
// reaches for is allowed (its own network path is); a text or binary grid in it is read by
// gridbin's readers as from a local file, a raster by GDAL by name.
int open_virtual_input(Run& run);

// A raster that GDAL opens and gridbin can classify, read through GDAL from here on.
int take_raster(Run& run, grid::GdalInputResult opened);

// A GeoTIFF is written by GDAL, by name, in a folder of the run's own beside the output, and
// takes the output's name only once it is complete (publish_tiff). Nothing at the output's name
// is opened or cut before then: an older GeoTIFF there stays whole, and a link swapped in at the
// name in the meantime is replaced, never written through. The name is refused when it is one of
// the kept files, or something a file cannot replace (a folder, a device).
bool stage_tiff(Run& run);

// The GeoTIFF complete: the files an older GeoTIFF of that name had beside it go (GDAL would
// show its overviews, mask, metadata or world file with the new classes; GDAL's own writers
// remove them too; a link there as a link), then the new files take their names, the grid last.
// The input's own files stay (a world file of the input under the output's stem places the new
// grid where it lies; the others were refused before anything was written).
int publish_tiff(Run& run);

// A GeoTIFF holds at least one cell, and its nodata value in its cell type.
int check_tiff_can_hold(Run& run);

// A GeoTIFF carries its coordinate system inside, so no .prj is written beside it; a .prj of
// the input that could not be read or understood is reported once the file is complete.
int check_tiff_projection(Run& run);

// What only a GeoTIFF output takes, checked before any file is opened: GDAL support, and
// creation options the GeoTIFF driver knows.
int take_tiff_options(Run& run, const Options& options);

// GDAL's own words after a failure in a GeoTIFF, on a line of their own.
void print_gdal_error(const Run& run);

// Outputs in object storage (object_steps.cpp).

// Where the run writes the output's own file: its staged file for an object, else its name.
const std::string& written_name(const Run& run);

// A text or binary output for an object: staged in the system's temporary folder and opened
// there. False when that folder cannot be made or the file opened.
bool stage_object(Run& run);

// Every staged file uploaded beside the object under the same prefix, the output itself last,
// after the objects GDAL would read with it that the run did not write (an older .aux.xml,
// overviews, world file or .prj tell another grid) are removed. Any failure names the object
// and GDAL's reason (status 4), and leaves the older object as it was.
int publish_object(Run& run);

// The input's own files and the files beside an output (side_files.cpp).

// The files a run must never write over: the input, its .prj, and the files standard output
// writes to and standard input reads from (the messages, the answers not yet read).
std::vector<platform::FileId> kept_files(const Run& run);

// A file of the input that GDAL would read as part of the new output's cells (its statistics,
// overviews or mask) mislabels that output: such an output is refused. A world file, .tab or
// .prj of the input under the output's stem places the output where it lies, and stays as it is.
bool input_file_mislabels(const Run& run, const std::string& output_name);

// Files beside a text or binary output that GDAL would read with it: an older .aux.xml shows
// another grid's statistics. Removed once the output is open (a link there as a link).
int clear_cell_side_files(Run& run);

// An input's .prj that was there but could not be read: reported once the output is complete.
int report_unread_projection(const Run& run);

// The text of the .prj beside an output: the input's .prj byte for byte, or a GDAL raster's
// coordinate system as the Esri WKT that GDAL writes into a .prj (its WKT2 where Esri's dialect
// has no words for it).
std::string projection_text(const Run& run);

// The input's coordinate system beside an output that is a regular file, under the output's
// name; without one, an older .prj there is removed, since it tells another grid's place.
// Never written over or removed: the kept files (the input's own .prj among them: output and
// input may share a stem) and the output itself. Called with the output still open, to know it
// by its file.
int place_projection(Run& run);

}  // namespace app::gridbin_run
