# One helper per kind of target, so every library and test is set up the same way.

set(VESPERIN_WARNINGS -Wall -Wextra -Wshadow)

add_library(vesperin_options INTERFACE)
target_compile_options(vesperin_options INTERFACE ${VESPERIN_WARNINGS})
target_include_directories(vesperin_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(VESPERIN_SANITIZE)
  target_compile_options(vesperin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vesperin_options INTERFACE -fsanitize=address,undefined)
endif()
if(VESPERIN_FUZZ)
  # Every library gets coverage instrumentation, so the fuzzers see the code they reach.
  # clang 14 cannot emit the function sanitizer's checks beside coverage for some coroutines
  # ("Cannot represent a difference across sections"); the test build keeps that check.
  target_compile_options(vesperin_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-omit-frame-pointer)
  target_link_options(vesperin_options INTERFACE -fsanitize=address,undefined)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_definitions(vesperin_options INTERFACE VESPERIN_DEBUG=1)
endif()

# vesperin_library(NAME SOURCES ... DEPS ... [PRIVATE_DEPS ...])
# Adds the library vesperin_NAME (alias vesperin::NAME) and a check that every header of the
# library's folder compiles on its own.
function(vesperin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(vesperin_${name} STATIC ${ARG_SOURCES})
  add_library(vesperin::${name} ALIAS vesperin_${name})
  target_link_libraries(vesperin_${name} PUBLIC vesperin_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(checks)
  foreach(h IN LISTS headers)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${h})
    string(MAKE_C_IDENTIFIER ${rel} id)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/header_check/${id}.cpp)
    if(NOT EXISTS ${out})
      file(WRITE ${out} "#include \"${rel}\"\n")
    endif()
    list(APPEND checks ${out})
  endforeach()
  if(checks)
    add_library(vesperin_${name}_headers OBJECT ${checks})
    # Same usage requirements as the library, without depending on its build.
    target_link_libraries(vesperin_${name}_headers PRIVATE vesperin_options ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# vesperin_test(NAME SOURCES ... DEPS ... [TIMEOUT s] [LABELS ...])
# One GoogleTest executable per library, registered with ctest under a time-out.
function(vesperin_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE vesperin_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE VESPERIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VESPERIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The shared fixtures: #include "support/...".
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# vesperin_bench(NAME SOURCES ... DEPS ...)
function(vesperin_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/bench/support/figures.cpp
    ${PROJECT_SOURCE_DIR}/bench/support/child.cpp ${PROJECT_SOURCE_DIR}/bench/support/process.cpp)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
  target_link_libraries(bench_${name} PRIVATE vesperin_options ${ARG_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

# vesperin_fuzz(NAME SOURCES ... DEPS ...)
function(vesperin_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE vesperin_options ${ARG_DEPS})
endfunction()

# vesperin_lua_bindings(TARGET SOURCES ...)
# Puts the *_lua.cpp files of a library in a companion static library that every executable
# linking the library takes whole, so their static Registrar objects are never dropped.
function(vesperin_lua_bindings target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${target}_lua STATIC ${ARG_SOURCES})
  target_link_libraries(${target}_lua PUBLIC vesperin_options vesperin_script ${target})
  target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_lua>")
endfunction()

# vesperin_phrase_header(TARGET HEADER NAME)
# For a 16-character pass phrase setting NAME: stops the configure step when it has another
# length, and writes the generated header HEADER defining NAME as the phrase, escaped for C (a
# phrase may hold characters a command line would mangle), on TARGET's private include path.
function(vesperin_phrase_header target header name)
  string(LENGTH "${${name}}" len)
  if(NOT len EQUAL 16)
    message(FATAL_ERROR "${name} must be 16 printable ASCII characters")
  endif()
  string(REPLACE "\\" "\\\\" text "${${name}}")
  string(REPLACE "\"" "\\\"" text "${text}")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/${header}
    CONTENT "#pragma once\n#define ${name} \"${text}\"\n")
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()
