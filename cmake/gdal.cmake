# Finds GDAL for grid/gdal/gdal_module.cpp, the one file that includes its headers: first GDAL's own
# CMake package, then CMake's FindGDAL module, then pkg-config. Sets GRIDBIN_HAVE_GDAL and the
# target to link (GRIDBIN_GDAL_TARGET): without GDAL there is no module, and grid/gdal/gdal_grid.cpp
# answers that the support is not built in.
#
# GDAL is looked for for the target only. A cross build finds the packages and libraries under
# its CMAKE_FIND_ROOT_PATH (cmake/mingw-w64-x86_64.cmake keeps the host's out) and asks
# pkg-config only where PKG_CONFIG_LIBDIR names the target's .pc files: the host's would
# hand it the host's GDAL, which the target cannot link. GDAL_DIR points at a target's GDAL.
set(GRIDBIN_HAVE_GDAL OFF)
if(NOT GRIDBIN_GDAL STREQUAL "OFF")
  find_package(GDAL CONFIG QUIET)
  if(NOT GDAL_FOUND)
    find_package(GDAL MODULE QUIET)
  endif()
  if(GDAL_FOUND AND TARGET GDAL::GDAL)
    set(GRIDBIN_GDAL_TARGET GDAL::GDAL)
    set(GRIDBIN_HAVE_GDAL ON)
  else()
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND AND (NOT CMAKE_CROSSCOMPILING OR DEFINED ENV{PKG_CONFIG_LIBDIR}))
      pkg_check_modules(GRIDBIN_GDAL_PC QUIET IMPORTED_TARGET gdal)
      if(GRIDBIN_GDAL_PC_FOUND)
        set(GRIDBIN_GDAL_TARGET PkgConfig::GRIDBIN_GDAL_PC)
        set(GDAL_VERSION ${GRIDBIN_GDAL_PC_VERSION})
        set(GRIDBIN_HAVE_GDAL ON)
      endif()
    endif()
  endif()
endif()

if(GRIDBIN_HAVE_GDAL)
  # The programs reach GDAL through the module libgridbin_gdal (grid/gdal/gdal_module.cpp), loaded
  # by grid/gdal/gdal_grid.cpp when a run first needs it.
  message(STATUS "GDAL ${GDAL_VERSION} found: GeoTIFF and GDAL rasters are built in")
elseif(GRIDBIN_GDAL STREQUAL "ON" AND CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "GRIDBIN_GDAL=ON, but no GDAL for the target (${CMAKE_SYSTEM_NAME}) was found: a "
                      "cross build looks only under CMAKE_FIND_ROOT_PATH (${CMAKE_FIND_ROOT_PATH}), never "
                      "at the host's GDAL; GDAL_DIR points at a target's GDAL CMake package")
elseif(GRIDBIN_GDAL STREQUAL "ON")
  message(FATAL_ERROR "GRIDBIN_GDAL=ON, but GDAL was found neither as a CMake package nor by "
                      "pkg-config (Debian: apt-get install libgdal-dev)")
elseif(GRIDBIN_GDAL STREQUAL "OFF")
  message(STATUS "GDAL support left out (GRIDBIN_GDAL=OFF): text and binary grids only")
elseif(CMAKE_CROSSCOMPILING)
  message(STATUS "GDAL not found for the target (${CMAKE_SYSTEM_NAME}; a cross build looks only under "
                 "${CMAKE_FIND_ROOT_PATH}, never at the host's GDAL): text and binary grids only")
else()
  message(STATUS "GDAL not found: text and binary grids only (Debian: apt-get install libgdal-dev)")
endif()
