// The programs' side of the GDAL seam: each function of grid/gdal/gdal_grid.h calls through the
// module's table, or gives its row's answer where there is none. A build with GDAL
// (GRIDBIN_GDAL_MODULE_DIR defined) loads the module, and GDAL with it, the first time a run asks
// for one: a run on text and binary grids never loads GDAL. A build without GDAL has no table.
#include "grid/gdal/gdal_grid.h"

#include "platform/platform.h"

#include <string>

namespace grid {

const char* const gdal_not_built_in = "GDAL support is not built in";

namespace {

#if defined(GRIDBIN_GDAL_MODULE_DIR)

// The module's entry, looked for where the program itself is: beside it (the build tree), then
// in the installation's library folder (GRIDBIN_GDAL_MODULE_DIR, relative to the program's
// folder). Only then by its bare name, for the test programs one folder down in the build tree,
// whose run path names the build tree: the loader searches the run path of whichever library
// calls dlopen, and a dlopen interposed by a sanitizer's shared runtime searches none.
void* module_entry()
{
    const std::string program = platform::own_executable();
    const std::size_t slash = program.find_last_of("/\\");
    if (slash != std::string::npos) {
        const std::string folder = program.substr(0, slash + 1);
        for (const std::string& place : {folder, folder + GRIDBIN_GDAL_MODULE_DIR "/"}) {
            if (void* const entry = platform::library_function(place + gdal_module_file, gdal_functions_name))
                return entry;
        }
    }
    return platform::library_function(gdal_module_file, gdal_functions_name);
}

const GdalFunctions* gdal()
{
    static const GdalFunctions* const functions = [] {
        using Entry = const GdalFunctions* (*)();
        void* const entry = module_entry();
        return entry ? reinterpret_cast<Entry>(entry)() : nullptr;
    }();
    return functions;
}

#else

constexpr const GdalFunctions* gdal()
{
    return nullptr;
}

#endif

}  // namespace

bool gdal_built_in()
{
    return gdal() != nullptr;
}

#define GRIDBIN_GDAL_CALL(result, name, parameters, arguments, absent) \
    result name parameters                                             \
    {                                                                  \
        if (const GdalFunctions* const table = gdal())                 \
            return table->name arguments;                              \
        return absent;                                                 \
    }
GRIDBIN_GDAL_FUNCTIONS(GRIDBIN_GDAL_CALL)
#undef GRIDBIN_GDAL_CALL

}  // namespace grid
