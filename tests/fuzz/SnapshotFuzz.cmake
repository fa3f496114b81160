# A libFuzzer target for the snapshot reader, built with clang beside the main build (which
# may use another compiler), and a bounded run of it as a CTest test. The run starts from the
# golden files and the kept regression inputs; new inputs go to a corpus in the build tree.
option(KESTRIN_FUZZ "Build the snapshot reader's fuzzer and run it for a bounded time when clang is found" ON)
set(KESTRIN_FUZZ_SECONDS 30 CACHE STRING "Seconds the bounded fuzzing run of the test suite lasts")

if(NOT KESTRIN_FUZZ)
    return()
endif()
find_program(KESTRIN_CLANGXX NAMES clang++ clang++-14)
if(NOT KESTRIN_CLANGXX)
    message(STATUS "clang++ not found: the snapshot reader's fuzzer is not built")
    return()
endif()

set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/fuzz/snapshot_reader_fuzzer)
set(fuzz_sources
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_snapshot_reader.cpp
    ${PROJECT_SOURCE_DIR}/snapshot/SnapshotFormat.cpp)
add_custom_command(
    OUTPUT ${fuzzer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz
    COMMAND ${KESTRIN_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR} ${fuzz_sources} -o ${fuzzer}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${fuzz_sources} ${PROJECT_SOURCE_DIR}/snapshot/SnapshotFormat.h
    COMMENT "Building the snapshot reader's fuzzer with clang"
    VERBATIM)
add_custom_target(fuzz_snapshot_reader ALL DEPENDS ${fuzzer})

set(corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz/corpus)
add_test(NAME snapshot_reader_fuzz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${corpus}' && exec '${fuzzer}' -max_total_time=${KESTRIN_FUZZ_SECONDS} -max_len=4096 -timeout=10 -print_final_stats=1 '${corpus}' '${CMAKE_CURRENT_LIST_DIR}/../snapshot/golden' '${CMAKE_CURRENT_LIST_DIR}/../snapshot/fuzz-regressions'")
set_tests_properties(snapshot_reader_fuzz PROPERTIES TIMEOUT 600 LABELS fuzz)
