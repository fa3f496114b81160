# libFuzzer targets for every parser of outside input, built with clang beside the main build
# (which may use another compiler), and a bounded run of each as a CTest test `<what>_fuzz`.
# Each source is compiled once into an object of its own, which every target that needs it
# links. A run starts from the target's kept inputs (seeds and regressions); new inputs go to
# a corpus in the build tree. KESTRIN_FUZZ_SECONDS in the environment of the test run
# overrides the configured length (./build.sh fuzz SECONDS does so).
option(KESTRIN_FUZZ "Build the fuzzers and run each for a bounded time when clang is found" ON)
set(KESTRIN_FUZZ_SECONDS 20 CACHE STRING "Seconds each bounded fuzzing run of the test suite lasts")

if(NOT KESTRIN_FUZZ)
    return()
endif()
find_program(KESTRIN_CLANGXX NAMES clang++ clang++-14)
if(NOT KESTRIN_CLANGXX)
    message(STATUS "clang++ not found: the fuzzers are not built")
    return()
endif()

set(KESTRIN_FUZZ_DIR ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
file(MAKE_DIRECTORY ${KESTRIN_FUZZ_DIR}/objects)
# Qt wants position-independent code; its headers are system headers here as in the main build.
set(KESTRIN_FUZZ_FLAGS
    -std=c++20 -g -O1 -fPIC -pthread -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR}
    -DKESTRIN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} -DKESTRIN_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    -DKESTRIN_VERSION_PATCH=${PROJECT_VERSION_PATCH} -DKESTRIN_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
foreach(qt Qt6::Core Qt6::Gui)
    get_target_property(dirs ${qt} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
        list(APPEND KESTRIN_FUZZ_FLAGS -isystem ${dir})
    endforeach()
endforeach()
set(KESTRIN_FUZZERS)

# The object of `source` (relative to the project), its rule made on first use.
function(kestrin_fuzz_object source out)
    string(MAKE_C_IDENTIFIER ${source} id)
    set(object ${KESTRIN_FUZZ_DIR}/objects/${id}.o)
    get_property(known GLOBAL PROPERTY KESTRIN_FUZZ_OBJECTS)
    if(NOT object IN_LIST known)
        set_property(GLOBAL APPEND PROPERTY KESTRIN_FUZZ_OBJECTS ${object})
        add_custom_command(
            OUTPUT ${object}
            COMMAND ${KESTRIN_CLANGXX} ${KESTRIN_FUZZ_FLAGS} -MD -MF ${object}.d
                    -c ${PROJECT_SOURCE_DIR}/${source} -o ${object}
            DEPENDS ${PROJECT_SOURCE_DIR}/${source}
            DEPFILE ${object}.d
            COMMENT "Compiling ${source} for the fuzzers"
            COMMAND_EXPAND_LISTS VERBATIM)
    endif()
    set(${out} ${object} PARENT_SCOPE)
endfunction()

# kestrin_fuzzer(WHAT SOURCES... [LIBS linker flags...] [MAX_LEN n] [OPTIONS libFuzzer
# options...]): the target tests/fuzz/fuzz_WHAT.cpp with the sources it needs (and the
# Debian libraries they use), run from tests/fuzz/corpus/WHAT.
function(kestrin_fuzzer what)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAX_LEN" "SOURCES;SEEDS;OPTIONS;LIBS")
    set(objects)
    foreach(source tests/fuzz/fuzz_${what}.cpp ${arg_SOURCES})
        kestrin_fuzz_object(${source} object)
        list(APPEND objects ${object})
    endforeach()
    set(fuzzer ${KESTRIN_FUZZ_DIR}/${what}_fuzzer)
    add_custom_command(
        OUTPUT ${fuzzer}
        COMMAND ${KESTRIN_CLANGXX} -fsanitize=fuzzer,address,undefined -pthread ${objects}
                $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Core> ${arg_LIBS} -o ${fuzzer}
        DEPENDS ${objects}
        COMMENT "Linking the fuzzer of ${what}"
        VERBATIM)
    set(KESTRIN_FUZZERS ${KESTRIN_FUZZERS} ${fuzzer} PARENT_SCOPE)

    if(NOT arg_MAX_LEN)
        set(arg_MAX_LEN 4096)
    endif()
    set(corpus ${KESTRIN_FUZZ_DIR}/corpus/${what})
    set(seeds)
    foreach(dir ${CMAKE_CURRENT_LIST_DIR}/corpus/${what} ${arg_SEEDS})
        if(IS_DIRECTORY ${dir})
            string(APPEND seeds " '${dir}'")
        endif()
    endforeach()
    string(JOIN " " options ${arg_OPTIONS})
    add_test(NAME ${what}_fuzz
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                sh -c "mkdir -p '${corpus}' && exec '${fuzzer}' -max_total_time=\${KESTRIN_FUZZ_SECONDS:-${KESTRIN_FUZZ_SECONDS}} -max_len=${arg_MAX_LEN} -timeout=10 -print_final_stats=1 -artifact_prefix='${KESTRIN_FUZZ_DIR}/' ${options} '${corpus}'${seeds}")
    set_tests_properties(${what}_fuzz PROPERTIES LABELS fuzz)
endfunction()

# The snapshot reader alone: it depends on nothing but the standard library.
kestrin_fuzzer(snapshot_reader
    SOURCES snapshot/SnapshotFormat.cpp
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/../snapshot/golden ${CMAKE_CURRENT_LIST_DIR}/../snapshot/fuzz-regressions)

# The sha256sum manifest reader alone, on the standard library.
kestrin_fuzzer(manifest_reader
    SOURCES snapshot/ManifestFormat.cpp)

# The window program's option scanner, its operands and masks. Its error lines would fill the
# log: the target's standard error is closed (libFuzzer keeps its own).
kestrin_fuzzer(command_line
    SOURCES core/CommandLine.cpp engine/CaseFold.cpp engine/FileEntry.cpp platform/FaultPlan.cpp
            platform/FileSystem.cpp platform/FileTime.cpp platform/LastError.cpp
            platform/LineFile.cpp platform/Terminal.cpp
    OPTIONS -close_fd_mask=2)

# The batch compare's options and what a file operand is taken for.
kestrin_fuzzer(compare_command_line
    SOURCES batch/CompareCommandLine.cpp batch/CompareSides.cpp engine/CaseFold.cpp
            engine/ContentsComparison.cpp engine/EntrySet.cpp engine/FolderOrder.cpp
            engine/PairSink.cpp engine/FileEntry.cpp engine/Sha256.cpp engine/TimeShift.cpp
            engine/KesDiskOps.cpp engine/KesMiscOps.cpp engine/Masks.cpp platform/Beep.cpp
            platform/DirectoryReader.cpp platform/ErrorReport.cpp platform/FaultPlan.cpp
            platform/FileSystem.cpp platform/FileTime.cpp platform/LastError.cpp
            platform/MessageBox.cpp platform/Answerers.cpp platform/Repaint.cpp platform/Sync.cpp
            platform/Terminal.cpp platform/Thread.cpp platform/Volume.cpp platform/Window.cpp
            snapshot/SnapshotFormat.cpp snapshot/SnapshotLoad.cpp snapshot/ManifestFormat.cpp
            snapshot/ManifestLoad.cpp platform/HashCache.cpp
    LIBS -lcrypto -lsqlite3)

# The settings layer's conversions around Qt's INI reader, through a settings file of its own.
kestrin_fuzzer(settings
    SOURCES core/DirHistory.cpp core/FontText.cpp core/Settings.cpp engine/CaseFold.cpp
            engine/FileEntry.cpp platform/Colors.cpp platform/FaultPlan.cpp platform/FileSystem.cpp
            platform/FileTime.cpp platform/LastError.cpp platform/LineFile.cpp
            platform/Profile.cpp)

# The command file's header as read when a file is appended to.
kestrin_fuzzer(cmd_file_header
    SOURCES workers/AppContext.cpp workers/CmdFile.cpp workers/FileActions.cpp
            engine/CaseFold.cpp engine/EntrySet.cpp engine/FolderOrder.cpp engine/FileEntry.cpp
            engine/KesMiscOps.cpp engine/TimeShift.cpp
            platform/Beep.cpp platform/DirectoryReader.cpp platform/ErrorReport.cpp platform/FaultPlan.cpp
            platform/FileDialog.cpp platform/Answerers.cpp platform/FileSystem.cpp
            platform/FileTime.cpp platform/LastError.cpp platform/LineFile.cpp
            platform/MessageBox.cpp platform/Sync.cpp platform/Trash.cpp platform/Volume.cpp
            platform/Window.cpp)

add_custom_target(kestrin_fuzzers ALL DEPENDS ${KESTRIN_FUZZERS})
