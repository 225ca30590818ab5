#include "app/vrt/vrt_run.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/help_request.h"
#include "grid/binary/binary_grid.h"
#include "grid/detect.h"
#include "grid/projection.h"
#include "grid/vrt.h"
#include "platform/platform.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using grid::GridEncoding;

struct Source {
    std::string name;
    bool relative_to_vrt;
};

// The grid as the VRT refers to it: relative to the VRT's folder, so that the two can be
// moved together, unless no relative path exists (another drive).
Source source_for(const std::string& grid_name, const std::string& vrt_name)
{
    std::error_code error;
    const fs::path grid = fs::absolute(platform::path_of(grid_name), error);
    if (error)
        return {grid_name, false};
    const fs::path folder = fs::absolute(platform::path_of(vrt_name), error).parent_path();
    const fs::path relative = error ? fs::path() : fs::relative(grid, folder, error);
    if (error || relative.empty())
        return {platform::generic_name_of(grid), false};
    return {platform::generic_name_of(relative), true};
}

bool read_header_at_start(std::FILE* file, GridEncoding encoding, grid::GridHeader& header)
{
    return std::fseek(file, 0, SEEK_SET) == 0 && grid::read_binary_header(file, encoding, header);
}

struct Arguments {
    std::string grid;
    std::string vrt;
    std::optional<GridEncoding> encoding;
};

std::optional<Arguments> parse_arguments(int argc, const char* const* argv)
{
    Arguments arguments;
    int names = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-f:s" || argument == "-f:d") {
            arguments.encoding = argument == "-f:s" ? GridEncoding::single : GridEncoding::double_;
        } else if (names < 2) {
            (names++ == 0 ? arguments.grid : arguments.vrt) = argument;
        } else {
            return std::nullopt;
        }
    }
    if (names == 0)
        return std::nullopt;
    if (names == 1)
        arguments.vrt = arguments.grid + ".vrt";
    return arguments;
}

// "usage :" is spelt as gridbin's usage line spells it, on purpose: scripts match on both.
void print_usage(std::FILE* out)
{
    std::fputs("gridbin-vrt: writes a GDAL VRT that opens a single or double grid of gridbin\n"
               "usage : gridbin-vrt <grid> [<vrt>] [-f:s|d]\n"
               "<vrt> defaults to <grid>.vrt; -f:s|d names the encoding when the nodata value "
               "is not -9999 and the file size does not tell it\n",
               out);
}

struct VrtRun {
    std::FILE* out = nullptr;
    Arguments arguments;
    std::FILE* grid_file = nullptr;  // open until the VRT is written, to know the grid by its file
    GridEncoding encoding = GridEncoding::double_;
    grid::GridHeader header;
    std::string srs;
    platform::FileId srs_id;

    ~VrtRun()
    {
        if (grid_file)
            std::fclose(grid_file);
    }
};

// Opens the grid as gridbin opens its input (never waiting at a named pipe), and names its
// binary encoding: from the option, the nodata value or the size. Only a regular file has
// cells a VRT can refer to by name.
int open_grid(VrtRun& run)
{
    const std::string& name = run.arguments.grid;
    run.grid_file = platform::open_input_file(name, false);
    if (!run.grid_file || platform::file_size(run.grid_file) < 0) {
        std::fprintf(run.out, "could not open input file %s\n", name.c_str());
        return vrt_status_bad_input;
    }
    std::optional<GridEncoding> encoding = run.arguments.encoding;
    if (!encoding) {
        GridEncoding detected = GridEncoding::text;
        const grid::ProbeResult probe = grid::detect_input_encoding(run.grid_file, name, detected);
        if (probe == grid::ProbeResult::recognised && detected == GridEncoding::text) {
            std::fprintf(run.out, "%s is a text grid, which GDAL opens as it is\n", name.c_str());
            return vrt_status_bad_input;
        }
        if (!run.grid_file) {
            std::fprintf(run.out, "could not open input file %s\n", name.c_str());
            return vrt_status_bad_input;
        }
        // Recognised as gridbin recognises its inputs: by the nodata value, else by the size.
        if (probe == grid::ProbeResult::recognised)
            encoding = detected;
    }
    if (!encoding) {
        std::fprintf(run.out, "could not recognise file format (single or double) for %s\n",
                     name.c_str());
        return vrt_status_bad_input;
    }
    run.encoding = *encoding;
    return vrt_status_ok;
}

// Reads the header; a grid that ends before the cells it describes gets no VRT, since GDAL
// would read the missing cells as 0.
int read_header(VrtRun& run)
{
    if (!read_header_at_start(run.grid_file, run.encoding, run.header)) {
        std::fprintf(run.out, "error reading file header from %s\n", run.arguments.grid.c_str());
        return vrt_status_failed;
    }
    const grid::VrtLayout layout = grid::vrt_layout(run.header, run.encoding);
    if (!grid::header_size_supported(run.header) || layout.columns < 1 || layout.rows < 1) {
        std::fprintf(run.out, "no cells to describe in %s: ncols %d, nrows %d\n",
                     run.arguments.grid.c_str(),
                     static_cast<int>(grid::truncate_count(run.header.ncols)),
                     static_cast<int>(grid::truncate_count(run.header.nrows)));
        return vrt_status_no_cells;
    }
    const long long size = platform::file_size(run.grid_file);
    if (!grid::layout_holds_cells(layout, size)) {
        std::fprintf(run.out, "%s holds %lld bytes, too few for the %d-byte header and %d x %d %s cells\n",
                     run.arguments.grid.c_str(), size, static_cast<int>(layout.image_offset), layout.columns,
                     layout.rows, grid::encoding_name(run.encoding));
        return vrt_status_grid_short;
    }
    return vrt_status_ok;
}

// The grid's coordinate system, which gridbin copies beside every output. A VRT is XML, so
// only text XML can carry goes into it.
int read_srs(VrtRun& run)
{
    const std::string projection = grid::projection_name(run.arguments.grid);
    switch (grid::read_grid_projection(run.grid_file, run.arguments.grid, run.srs, run.srs_id)) {
    case grid::ProjectionRead::absent:
    case grid::ProjectionRead::read: break;
    case grid::ProjectionRead::failed:
        std::fprintf(run.out, "error reading from %s\n", projection.c_str());
        return vrt_status_bad_input;
    case grid::ProjectionRead::too_large:
        std::fprintf(run.out, "error reading from %s: larger than 1 MiB\n", projection.c_str());
        return vrt_status_bad_input;
    }
    if (!grid::xml_can_carry(run.srs, true)) {
        std::fprintf(run.out, "%s is not text a VRT can hold: not UTF-8, or zero or control bytes\n",
                     projection.c_str());
        return vrt_status_bad_input;
    }
    return vrt_status_ok;
}

// Opened as gridbin opens its outputs: never the grid or its .prj, whatever the name points to
// when it is opened; only a regular file, and never one another run is writing.
int write_vrt(VrtRun& run)
{
    const std::string& vrt_name = run.arguments.vrt;
    const Source source = source_for(run.arguments.grid, vrt_name);
    if (!grid::xml_can_carry(source.name, false)) {
        std::fprintf(run.out, "error writing %s: the grid's name holds bytes XML cannot carry (not UTF-8, "
                     "or control bytes)\n", vrt_name.c_str());
        return vrt_status_write_failed;
    }
    const std::string document =
        grid::vrt_document(run.header, run.encoding, source.name, source.relative_to_vrt, run.srs);
    platform::OutputRules rules;
    rules.regular_only = true;
    rules.kept = {platform::file_id(run.grid_file), run.srs_id};
    platform::OutputOpen opened = platform::OutputOpen::failed;
    std::size_t kept = 0;
    std::FILE* vrt = platform::open_output_file(vrt_name, rules, opened, &kept);
    if (opened == platform::OutputOpen::is_kept) {
        std::fprintf(run.out, "error writing %s: it is the grid%s\n", vrt_name.c_str(),
                     kept == 0 ? " itself" : "'s .prj");
        return vrt_status_write_failed;
    }
    bool written = vrt && std::fwrite(document.data(), 1, document.size(), vrt) == document.size();
    if (vrt)
        written = std::fclose(vrt) == 0 && written;
    if (!written) {
        std::fprintf(run.out, "error writing %s\n", vrt_name.c_str());
        return vrt_status_write_failed;
    }
    return vrt_status_ok;
}

int run_steps(VrtRun& run)
{
    int status = open_grid(run);
    if (status == vrt_status_ok)
        status = read_header(run);
    if (status == vrt_status_ok)
        status = read_srs(run);
    if (status == vrt_status_ok)
        status = write_vrt(run);
    return status;
}

}  // namespace

int vrt_run(int argc, const char* const* argv, std::FILE* out)
{
    if (answers_request(argc, argv, out, "gridbin-vrt", print_usage)) {
        std::fflush(out);
        return vrt_status_ok;
    }
    VrtRun run;
    run.out = out;
    std::optional<Arguments> arguments = parse_arguments(argc, argv);
    int status = vrt_status_failed;
    if (arguments) {
        run.arguments = std::move(*arguments);
        status = run_steps(run);
    } else {
        print_usage(out);
    }
    std::fflush(out);
    return status;
}

}  // namespace app
