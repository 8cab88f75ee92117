# Configures the project in scratch build folders as on a machine without
# GoogleTest or Google Benchmark (find_package told to find neither):
# the default preset still configures the converter and says what it leaves
# out; the test preset fails and names the missing library.
#   cmake -DSOURCE=<project> -DSCRATCH=<scratch folder> -P cmake_lists_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${SCRATCH}")
set(hideGTest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
set(hideBenchmark -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

# configure(<name> <preset> <expected result: 0 or FAIL> <expected line>... -- <arguments>...)
function(configure name preset expected)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "LINES;ARGS")
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} -S "${SOURCE}" -B "${SCRATCH}/${name}" ${arg_ARGS}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "0" AND NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: the configuration failed (${result}):\n${out}${err}")
  elseif(expected STREQUAL "FAIL" AND result EQUAL 0)
    message(FATAL_ERROR "${name}: the configuration succeeded:\n${out}${err}")
  endif()
  # Error messages come wrapped over several lines.
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  foreach(line IN LISTS arg_LINES)
    string(FIND "${said}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: no \"${line}\" in the configuration's output:\n${out}${err}")
    endif()
  endforeach()
endfunction()

configure(default default 0
  LINES "GoogleTest not found: the tests are not built (on Debian or Ubuntu: apt-get install libgtest-dev)"
        "Google Benchmark not found: the benchmarks are not built (on Debian or Ubuntu: apt-get install libbenchmark-dev)"
  ARGS ${hideGTest} ${hideBenchmark})

# The converter is a target of the build; the tests and benchmarks are none.
file(READ "${SCRATCH}/default/build.ninja" rules)
foreach(target pelorvantis kestravo_tests whole_run_bench)
  string(REGEX MATCH "\nbuild ${target}[: ]" rule "${rules}")
  if(target STREQUAL "pelorvantis" AND NOT rule)
    message(FATAL_ERROR "default: no converter to build")
  elseif(NOT target STREQUAL "pelorvantis" AND rule)
    message(FATAL_ERROR "default: ${target} is built without its library")
  endif()
endforeach()

configure(test_without_gtest test FAIL
  LINES "GoogleTest not found: the tests and benchmarks need it (on Debian or Ubuntu: apt-get install libgtest-dev)"
  ARGS ${hideGTest})
configure(test_without_benchmark test FAIL
  LINES "Google Benchmark not found: the tests and benchmarks need it (on Debian or Ubuntu: apt-get install libbenchmark-dev)"
  ARGS ${hideBenchmark})

file(REMOVE_RECURSE "${SCRATCH}")
