# Installs the build into a fresh prefix and runs what was installed there, as a user would.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DEXAMPLE=<elev_lux.asc> -P install_test.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE installed)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${installed}")
endif()
message(STATUS "${installed}")

foreach(file bin/gridbin bin/gridbin-vrt share/man/man1/gridbin.1 share/man/man1/gridbin-vrt.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ "${PREFIX}/share/man/man1/gridbin.1" page)
if(NOT page MATCHES "^\\.TH GRIDBIN 1 ")
  message(FATAL_ERROR "gridbin.1 is no manual page")
endif()
file(READ "${PREFIX}/share/man/man1/gridbin-vrt.1" page)
if(NOT page STREQUAL ".so man1/gridbin.1\n")
  message(FATAL_ERROR "gridbin-vrt.1 does not point at gridbin.1: ${page}")
endif()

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
file(REMOVE_RECURSE "${PREFIX}")
