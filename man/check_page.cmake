# Renders one manual page (tables through tbl) and fails on any warning or error, and checks
# that its title line carries the project version.
# Usage: cmake -DGROFF=/usr/bin/groff -DPAGE=page.1 -DVERSION=1.1.0 -P check_page.cmake
execute_process(
    COMMAND ${GROFF} -t -man -Tutf8 -ww -z ${PAGE}
    RESULT_VARIABLE result
    ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not render cleanly (exit ${result}):\n${warnings}")
endif()

file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES " \"lifcard ${VERSION}\" ")
    message(FATAL_ERROR "${PAGE}: the title line does not name lifcard ${VERSION}: ${title}")
endif()
