// gridbin-vrt: writes a GDAL virtual raster (VRT) beside a binary grid, so that GDAL and QGIS
// open the grid as it stands. Reads nothing but the grid's header and its size.
//
//   gridbin-vrt <grid> [<vrt>] [-f:s|d]      (default <vrt>: <grid>.vrt)
//   gridbin-vrt --help | -h | --version
//
// The encoding is the one the option names; else the one its nodata value -9999 tells (as
// gridbin recognises its inputs); else the one whose header describes exactly the file's size,
// since gridbin writes binary outputs of any nodata value, which it cannot read back itself.
//
// The coordinate system in the grid's .prj, when it has one, goes into the VRT's SRS.
//
// Statuses: 0 written (or help or version printed); 1 usage or a header cut short; 2 a header
// without cells; 3 not enough memory; 4 the VRT cannot be written; 98 the grid cannot be
// opened, is a text grid, its encoding is unknown or its .prj cannot be read.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/last_resort.h"
#include "grid/binary_grid.h"
#include "grid/detect.h"
#include "grid/platform.h"
#include "grid/projection.h"
#include "grid/vrt.h"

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
    const fs::path grid = fs::absolute(fs::path(grid_name), error);
    if (error)
        return {grid_name, false};
    const fs::path folder = fs::absolute(fs::path(vrt_name), error).parent_path();
    const fs::path relative = error ? fs::path() : fs::relative(grid, folder, error);
    if (error || relative.empty())
        return {grid.generic_string(), false};
    return {relative.generic_string(), true};
}

bool read_header_at_start(std::FILE* file, GridEncoding encoding, grid::GridHeader& header)
{
    return std::fseek(file, 0, SEEK_SET) == 0 && grid::read_binary_header(file, encoding, header);
}

// The binary encoding whose header describes exactly the whole file.
std::optional<GridEncoding> encoding_from_size(std::FILE* file)
{
    const long long size = grid::file_size(file);
    for (GridEncoding encoding : {GridEncoding::double_, GridEncoding::single}) {
        grid::GridHeader header;
        if (read_header_at_start(file, encoding, header) && grid::header_size_supported(header) &&
            grid::layout_fills_file(grid::vrt_layout(header, encoding), size))
            return encoding;
    }
    return std::nullopt;
}

struct Arguments {
    std::string grid;
    std::string vrt;
    std::optional<GridEncoding> encoding;
};

std::optional<Arguments> parse_arguments(int argc, char** argv)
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

void print_usage()
{
    std::fputs("gridbin-vrt: writes a GDAL VRT that opens a single or double grid of gridbin\n"
               "usage : gridbin-vrt <grid> [<vrt>] [-f:s|d]\n"
               "<vrt> defaults to <grid>.vrt; -f:s|d names the encoding when the nodata value "
               "is not -9999 and the file size does not tell it\n",
               stdout);
}

int run(int argc, char** argv)
{
    // As the only argument these words ask for the usage or the version, not for a grid.
    const std::string request = argc == 2 ? argv[1] : "";
    if (request == "--help" || request == "-h") {
        print_usage();
        return 0;
    }
    if (request == "--version") {
        std::fputs("gridbin-vrt " GRIDBIN_VERSION "\n", stdout);
        return 0;
    }
    const std::optional<Arguments> arguments = parse_arguments(argc, argv);
    if (!arguments) {
        print_usage();
        return 1;
    }
    const std::string& grid_name = arguments->grid;
    const std::string& vrt_name = arguments->vrt;

    std::FILE* grid_file = grid::open_file(grid_name, "rb");
    if (!grid_file) {
        std::printf("could not open input file %s\n", grid_name.c_str());
        return 98;
    }
    std::optional<GridEncoding> encoding = arguments->encoding;
    if (!encoding) {
        GridEncoding detected = GridEncoding::text;
        const grid::ProbeResult probe = grid::detect_input_encoding(grid_file, grid_name, detected);
        if (probe == grid::ProbeResult::recognised && detected == GridEncoding::text) {
            if (grid_file)
                std::fclose(grid_file);
            std::printf("%s is a text grid, which GDAL opens as it is\n", grid_name.c_str());
            return 98;
        }
        if (!grid_file) {
            std::printf("could not open input file %s\n", grid_name.c_str());
            return 98;
        }
        encoding = probe == grid::ProbeResult::recognised ? detected : encoding_from_size(grid_file);
    }
    if (!encoding) {
        std::fclose(grid_file);
        std::printf("could not recognise file format (single or double) for %s\n", grid_name.c_str());
        return 98;
    }
    grid::GridHeader header;
    const bool header_read = read_header_at_start(grid_file, *encoding, header);
    // The VRT must never replace the grid it describes.
    const bool vrt_is_grid = grid::same_file(grid_file, vrt_name);
    std::fclose(grid_file);
    if (!header_read) {
        std::printf("error reading file header from %s\n", grid_name.c_str());
        return 1;
    }
    const grid::VrtLayout layout = grid::vrt_layout(header, *encoding);
    if (!grid::header_size_supported(header) || layout.columns < 1 || layout.rows < 1) {
        std::printf("no cells to describe in %s: ncols %d, nrows %d\n", grid_name.c_str(),
                    static_cast<int>(grid::truncate_count(header.ncols)),
                    static_cast<int>(grid::truncate_count(header.nrows)));
        return 2;
    }
    if (vrt_is_grid) {
        std::printf("error writing %s: it is the grid itself\n", vrt_name.c_str());
        return 4;
    }

    // The grid's coordinate system, which gridbin copies beside every output.
    std::string srs;
    const std::string projection = grid::projection_name(grid_name);
    if (grid::read_projection(projection, srs) == grid::ProjectionRead::failed) {
        std::printf("error reading from %s\n", projection.c_str());
        return 98;
    }
    const Source source = source_for(grid_name, vrt_name);
    const std::string document =
        grid::vrt_document(header, *encoding, source.name, source.relative_to_vrt, srs);
    std::FILE* vrt = grid::open_file(vrt_name, "wb");
    bool written = vrt && std::fwrite(document.data(), 1, document.size(), vrt) == document.size();
    if (vrt)
        written = std::fclose(vrt) == 0 && written;
    if (!written) {
        std::printf("error writing %s\n", vrt_name.c_str());
        return 4;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    grid::open_closed_standard_streams();
    return app::status_of([&] { return run(argc, argv); }, stdout);
}
