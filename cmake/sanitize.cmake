# Sanitizer builds: LORK_SANITIZE names the sanitizers for -fsanitize=, for
# example "address,undefined" or "thread" (scripts/test-sanitizers.sh builds
# both, each in a build folder of its own). Everything built in the tree gets
# them: the libraries, the station, the line simulator and the tests, so the
# process tests run a station and a simulator that report as well.
set(LORK_SANITIZE "" CACHE STRING
  "Sanitizers to build with (-fsanitize=...), e.g. address,undefined or thread; empty for none")

if(LORK_SANITIZE)
  set(lork_sanitize_flags -fsanitize=${LORK_SANITIZE} -fno-omit-frame-pointer)
  if(LORK_SANITIZE MATCHES "undefined")
    # A report of the undefined-behaviour checks ends the program like the
    # others do, instead of printing and going on.
    list(APPEND lork_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${lork_sanitize_flags})
  add_link_options(${lork_sanitize_flags})
  message(STATUS "Sanitizers: ${LORK_SANITIZE}")
endif()

# With AddressSanitizer beside it, g++'s undefined-behaviour runtime writes
# its reports to standard error whatever log_path says: every program of the
# build gets a report hook that also writes them into the folder
# LORK_SANITIZER_REPORTS names (tests/sanitizers/ubsan_report.cpp), so that a
# report of a station or simulator started by a test is seen as well. The
# programs are linked with it once the whole tree is known.
if(LORK_SANITIZE MATCHES "undefined" AND NOT LORK_FUZZ)
  add_library(lork_ubsan_report OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/../tests/sanitizers/ubsan_report.cpp)
  set_target_properties(lork_ubsan_report PROPERTIES AUTOMOC OFF)
  function(lork_link_ubsan_report dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_link_libraries(${target} PRIVATE lork_ubsan_report)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
      lork_link_ubsan_report(${subdir})
    endforeach()
  endfunction()
  cmake_language(DEFER CALL lork_link_ubsan_report ${CMAKE_CURRENT_SOURCE_DIR})
endif()

# The fuzz targets' build (fuzz/CMakeLists.txt): everything they link carries
# libFuzzer's coverage instrumentation; the targets themselves link the fuzzer.
if(LORK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
