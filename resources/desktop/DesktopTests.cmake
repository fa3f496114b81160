# The desktop file and the metainfo must pass the desktop's own validators. Included from
# tests/CMakeLists.txt, where testing is enabled.
set(KESTRIN_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/resources/desktop)
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_file_validates
        COMMAND ${DESKTOP_FILE_VALIDATE} ${KESTRIN_DESKTOP_DIR}/com.brenvale.Kestrin.desktop)
else()
    message(WARNING "desktop-file-validate not found: the desktop file goes unchecked")
endif()
if(APPSTREAMCLI)
    add_test(NAME metainfo_validates
        COMMAND ${APPSTREAMCLI} validate --no-net
            ${KESTRIN_DESKTOP_DIR}/com.brenvale.Kestrin.metainfo.xml)
    # The installed metainfo, and the same with a screenshot address given.
    add_test(NAME metainfo_installed_validates
        COMMAND ${APPSTREAMCLI} validate --no-net
            ${PROJECT_BINARY_DIR}/com.brenvale.Kestrin.metainfo.xml
            ${PROJECT_BINARY_DIR}/metainfo-with-screenshots.xml)
else()
    message(WARNING "appstreamcli not found: the metainfo goes unchecked")
endif()
