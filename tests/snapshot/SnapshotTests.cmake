# The snapshot suites, included by tests/CMakeLists.txt: the format, load, save and commands
# (test_snapshot) and Treecast run as a program (test_treecast). The reader's fuzzer is one of
# tests/fuzz/.
kestrin_test_suite(snapshot kes_snapshot)
if(TARGET test_snapshot)
    target_compile_definitions(test_snapshot PRIVATE
        KESTRIN_SNAPSHOT_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/snapshot/golden"
        KESTRIN_FUZZ_REGRESSIONS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/snapshot/fuzz-regressions")
endif()

kestrin_test_suite(treecast kes_snapshot)
if(TARGET test_treecast AND TARGET treecast)
    add_dependencies(test_treecast treecast)
    target_compile_definitions(test_treecast PRIVATE
        KESTRIN_TREECAST_BINARY="$<TARGET_FILE:treecast>"
        KESTRIN_TREECAST_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/treecast/golden")
endif()

# Kestrin run as a script runs it: save and exit offscreen, then load that snapshot into the
# other side.
if(TARGET kestrin)
    add_test(NAME snapshot_cmdline_save_and_exit
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/snapshot/cmdline_save_and_exit.sh $<TARGET_FILE:kestrin>)
    set_tests_properties(snapshot_cmdline_save_and_exit PROPERTIES TIMEOUT 180)
endif()
