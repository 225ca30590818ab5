# Builds gridbin alone without GDAL (-DGRIDBIN_GDAL=OFF), as a machine with only a compiler and
# CMake builds it, and checks what such a build does: it links no GDAL, --version says that the
# support is not built in, a .tif, .tiff, .gtif or .gtiff output name without -f: is refused
# (status 1, before any file exists) and -f:t still writes text under that name.
#   cmake -DSOURCE_DIR=<checkout> -DBUILD_DIR=<folder> -DCXX=<compiler> -DEXAMPLE=<elev_lux.asc>
#         -P without_gdal_test.cmake

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_CXX_COMPILER=${CXX} -DGRIDBIN_GDAL=OFF -DGRIDBIN_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE configured ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT configured MATCHES "GDAL support left out")
  message(FATAL_ERROR "configure without GDAL failed (${status}): ${configured} ${errors}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target gridbin -j 4
                RESULT_VARIABLE status OUTPUT_VARIABLE built ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build without GDAL failed (${status}): ${built} ${errors}")
endif()
set(gridbin "${BUILD_DIR}/gridbin")

find_program(LDD ldd)
if(LDD)
  execute_process(COMMAND "${LDD}" "${gridbin}" OUTPUT_VARIABLE libraries)
  if(libraries MATCHES "gdal")
    message(FATAL_ERROR "gridbin built without GDAL links it: ${libraries}")
  endif()
endif()

execute_process(COMMAND "${gridbin}" --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "gridbin ${VERSION}\nGDAL support: not built in (text and binary grids only)\n")
  message(FATAL_ERROR "--version without GDAL ended with ${status}: ${out}")
endif()

set(work "${BUILD_DIR}/work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/answers" "100\n50\n")
foreach(name classes.tif classes.TIFF classes.gtif classes.GTiff)
  execute_process(COMMAND "${gridbin}" "${EXAMPLE}" ${name} WORKING_DIRECTORY "${work}"
                  INPUT_FILE "${work}/answers" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE errors)
  set(expected "cannot write ${name} as a GeoTIFF: this gridbin is built without GDAL support (-f:t, -f:s or -f:d choose another encoding)\n")
  if(NOT status EQUAL 1 OR NOT out STREQUAL expected OR NOT errors STREQUAL "" OR EXISTS "${work}/${name}")
    message(FATAL_ERROR "${name} without GDAL ended with ${status}: ${out} ${errors}")
  endif()
endforeach()
execute_process(COMMAND "${gridbin}" "${EXAMPLE}" classes.tif -f:t WORKING_DIRECTORY "${work}"
                INPUT_FILE "${work}/answers" RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(READ "${work}/classes.tif" text LIMIT 9)
if(NOT status EQUAL 0 OR NOT text STREQUAL "ncols\t95\n")
  message(FATAL_ERROR "-f:t into classes.tif without GDAL ended with ${status}: ${out}")
endif()
message(STATUS "without GDAL: built, no GDAL linked, --version says so, .tif refused, -f:t writes text")
