# Installs the build into a fresh prefix and runs what was installed there, as a user would.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DEXAMPLE=<elev_lux.asc> [-DGDAL=ON] -P install_test.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE installed)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${installed}")
endif()
message(STATUS "${installed}")

foreach(file bin/gridbin bin/gridbin-vrt bin/gridbin-batch share/man/man1/gridbin.1 share/man/man1/gridbin-vrt.1
             share/man/man1/gridbin-batch.1 share/qgis/python/plugins/gridbin_provider/metadata.txt
             share/qgis/python/plugins/gridbin_provider/__init__.py share/qgis/python/plugins/gridbin_provider/algorithms.py)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Both pages stand on their own: `man -l` of the installed file renders it (a `.so` line
# would only resolve inside a manual tree).
find_program(MAN man)
foreach(name gridbin gridbin-vrt gridbin-batch)
  set(page_file "${PREFIX}/share/man/man1/${name}.1")
  file(READ "${page_file}" page)
  string(TOUPPER "${name}" title)
  string(REPLACE "-" "\\\\-" title "${title}")
  if(NOT page MATCHES "^\\.TH ${title} 1 ")
    message(FATAL_ERROR "${name}.1 is no manual page: ${page}")
  endif()
  if(MAN)
    execute_process(COMMAND "${MAN}" -l "${page_file}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
    if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT shown MATCHES "SYNOPSIS")
      message(FATAL_ERROR "man -l ${page_file} ended with ${status}: ${errors}")
    endif()
  endif()
endforeach()

# The installed programs run on their own, from another folder.
set(work "${PREFIX}/work")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/answers" "100\n50\n")
execute_process(COMMAND "${PREFIX}/bin/gridbin" "${EXAMPLE}" classes.dbl -f:d WORKING_DIRECTORY "${work}"
                INPUT_FILE "${work}/answers" RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed gridbin ended with ${status}: ${out}")
endif()
file(SIZE "${work}/classes.dbl" size)
if(NOT size EQUAL 68496)
  message(FATAL_ERROR "classes.dbl holds ${size} bytes, not 96 + 95 * 90 * 8")
endif()
# A build with GDAL installs its module, and the installed gridbin finds it there: a GeoTIFF
# output is written through it.
if(GDAL)
  execute_process(COMMAND "${PREFIX}/bin/gridbin" "${EXAMPLE}" classes.tif WORKING_DIRECTORY "${work}"
                  INPUT_FILE "${work}/answers" RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT EXISTS "${work}/classes.tif")
    message(FATAL_ERROR "installed gridbin wrote no GeoTIFF (${status}): ${out}")
  endif()
endif()
execute_process(COMMAND "${PREFIX}/bin/gridbin-vrt" classes.dbl WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed gridbin-vrt ended with ${status}: ${out}")
endif()
file(READ "${work}/classes.dbl.vrt" vrt)
if(NOT vrt MATCHES "rasterXSize=\"95\" rasterYSize=\"90\"" OR
   NOT vrt MATCHES "<SourceFilename relativeToVRT=\"1\">classes.dbl</SourceFilename>")
  message(FATAL_ERROR "classes.dbl.vrt is not the expected VRT: ${vrt}")
endif()
# The installed gridbin-batch runs the gridbin and gridbin-vrt installed beside it.
execute_process(COMMAND "${PREFIX}/bin/gridbin-batch" run -o batch --lower-limit 100 --class-width 50 -f:d
                        "${EXAMPLE}" WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^1 grids: 1 done, 0 failed, 0 missing\n" OR
   NOT EXISTS "${work}/batch/elev_lux.dbl.vrt")
  message(FATAL_ERROR "installed gridbin-batch ended with ${status}: ${out}")
endif()
file(SIZE "${work}/batch/elev_lux.dbl" size)
if(NOT size EQUAL 68496)
  message(FATAL_ERROR "batch/elev_lux.dbl holds ${size} bytes, not 96 + 95 * 90 * 8")
endif()
file(REMOVE_RECURSE "${PREFIX}")
