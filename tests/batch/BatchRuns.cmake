# The batch compare run as a program: its table of runs, the bad inputs, and the oracles
# (diff -rq, rsync -rn --itemize-changes, Python's JSON and CSV readers).
find_package(Python3 COMPONENTS Interpreter)
if(TARGET kestrin AND TARGET treecast AND Python3_Interpreter_FOUND)
    add_test(NAME batch_compare_runs
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/batch/compare_runs.py
            $<TARGET_FILE:kestrin> $<TARGET_FILE:treecast>)
    set_tests_properties(batch_compare_runs PROPERTIES TIMEOUT 300)
    add_test(NAME batch_moves_runs
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/batch/moves_runs.py
            $<TARGET_FILE:kestrin>)
    set_tests_properties(batch_moves_runs PROPERTIES TIMEOUT 300)
endif()

# The table of difference rules (names, folders, clocks, bytes, modes) runs the program too.
if(TARGET test_batch AND TARGET kestrin)
    add_dependencies(test_batch kestrin)
    target_compile_definitions(test_batch PRIVATE KESTRIN_BINARY="$<TARGET_FILE:kestrin>")
endif()

# The replay of a plan's script runs the program itself.
if(TARGET kestrin AND TARGET test_batch)
    target_compile_definitions(test_batch PRIVATE KESTRIN_PROGRAM="$<TARGET_FILE:kestrin>")
    add_dependencies(test_batch kestrin)
endif()
