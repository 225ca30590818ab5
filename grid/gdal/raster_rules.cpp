/*
 * Holds the rules for a raster's place, cell types, side files and value-changing options,
 * computed without calling GDAL. The functions keep no state and can be called in any order. The
 * side-file lists are candidate names only: nothing here checks that a file exists.
 */
#include "grid/gdal/raster_rules.h"

#include "grid/base/ascii_case.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace grid {

Placement placement_from_header(const GridHeader& header, const CellSides& sides)
{
    // With square cells the header's cellsize counts and the sides' own dx and dy are ignored.
    const double dx = sides.square ? header.cellsize : sides.dx;
    const double dy = sides.square ? header.cellsize : sides.dy;
    Placement placement;
    placement.georeferenced = true;
    // The fourth term is the top edge and the last is negative, since rows run downwards: a left
    // edge of 100, a top of 250 and cells of 10 give {100, 10, 0, 250, 0, -10}.
    placement.transform = {header.xllcorner, dx, 0, top_edge(header, dy), 0, -dy};
    return placement;
}

const char* cell_type_name(CellType type)
{
    switch (type) {
    case CellType::float64: return "Float64";
    case CellType::float32: return "Float32";
    case CellType::int32: return "Int32";
    case CellType::int16: return "Int16";
    case CellType::byte: return "Byte";
    case CellType::uint16: return "UInt16";
    case CellType::uint32: return "UInt32";
    }
    return "Float64";
}

bool cell_type_holds(CellType type, double value)
{
    switch (type) {
    case CellType::float64: return true;
    case CellType::float32:
        // The range is tested before the cast, because narrowing a finite double beyond float's
        // range is undefined. So 0.5 passes, 0.1 fails as it changes when narrowed, and 1e39 fails
        // as neither in range nor infinite.
        return std::isnan(value) || (std::abs(value) <= std::numeric_limits<float>::max()
                                         ? static_cast<double>(static_cast<float>(value)) == value
                                         : std::isinf(value));
    // NaN fails both comparisons and an infinity fails one, so neither reaches an integer cell.
    case CellType::int32: return value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value;
    case CellType::int16: return value >= -32768.0 && value <= 32767.0 && std::trunc(value) == value;
    case CellType::byte: return value >= 0.0 && value <= 255.0 && std::trunc(value) == value;
    case CellType::uint16: return value >= 0.0 && value <= 65535.0 && std::trunc(value) == value;
    case CellType::uint32: return value >= 0.0 && value <= 4294967295.0 && std::trunc(value) == value;
    }
    return false;
}

std::vector<std::string> cell_side_files(const std::string& name)
{
    // These extend the full name, so map.tif gives map.tif.ovr; world files replace the extension
    // instead.
    return {name + ".ovr", name + ".OVR", name + ".msk", name + ".MSK", name + ".aux.xml"};
}

std::vector<std::string> place_side_files(const std::string& name)
{
    // Searching for the slash as well keeps a dot in a folder's name from being taken for an
    // extension: data.v2/map stays whole, while data.v2/map.tif gives data.v2/map.
    const std::size_t dot = name.find_last_of("./");
    const std::string stem = dot == std::string::npos || name[dot] != '.' ? name : name.substr(0, dot);
    std::vector<std::string> files;
    for (const char* extension : {".tfw", ".TFW", ".tifw", ".TIFW", ".wld", ".WLD", ".tab", ".TAB"})
        files.push_back(stem + extension);
    return files;
}

std::vector<std::string> geotiff_side_files(const std::string& name)
{
    std::vector<std::string> files = cell_side_files(name);
    for (std::string& file : place_side_files(name))
        files.push_back(std::move(file));
    return files;
}

std::size_t creation_option_separator(const std::string& option)
{
    return option.find_first_of("=:");
}

bool creation_option_changes_values(const std::string& option)
{
    // The name ends at the first '=' or ':', and the value starts after the blanks that follow,
    // as GDAL reads an option (CPLParseNameValue): DISCARD_LSB:40= is DISCARD_LSB of "40=".
    const std::size_t separator = creation_option_separator(option);
    const std::string name = option.substr(0, separator);
    // Either name is enough, whatever its value, even one that would alter nothing.
    if (same_letters(name, "NBITS") || same_letters(name, "DISCARD_LSB"))
        return true;
    if (!same_letters(name, "MAX_Z_ERROR"))
        return false;
    std::size_t start = separator == std::string::npos ? option.size() : separator + 1;
    while (start < option.size() && (option[start] == ' ' || option[start] == '\t'))
        ++start;
    const std::string value = option.substr(start);
    char* end = nullptr;
    const double error = std::strtod(value.c_str(), &end);
    // Only text that strtod reads to its end as zero is harmless: "0" and "0.0" give false.
    // "0.01", "0x" and an empty value give true, so doubtful text counts as changing values.
    return end == value.c_str() || *end != '\0' || error != 0;
}

}  // namespace grid
