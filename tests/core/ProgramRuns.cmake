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
