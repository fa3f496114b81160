# Kestrin run as a program: the scripted runs without a display (one table), and the end of
# the session by a signal in a real window under Xvfb.
if(TARGET kestrin)
    add_test(NAME core_scripted_runs
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/core/scripted_runs.sh $<TARGET_FILE:kestrin>)
    set_tests_properties(core_scripted_runs PROPERTIES TIMEOUT 300)
    add_test(NAME core_session_end
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/core/session_end.sh $<TARGET_FILE:kestrin>)
    set_tests_properties(core_session_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
# The batch compare run as a program: its table of runs, the bad inputs, and the oracles
# (diff -rq, rsync -rn --itemize-changes, Python's JSON and CSV readers).
find_package(Python3 COMPONENTS Interpreter)
if(TARGET kestrin AND TARGET treecast AND Python3_Interpreter_FOUND)
    add_test(NAME core_compare_runs
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/core/compare_runs.py
            $<TARGET_FILE:kestrin> $<TARGET_FILE:treecast>)
    set_tests_properties(core_compare_runs PROPERTIES TIMEOUT 300)
endif()
