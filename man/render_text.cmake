# Renders one manual page as plain ASCII text with CR LF line ends, for the Windows package:
# no bold, underline or other overstriking, so the file reads as it is in any editor.
# Usage: cmake -DGROFF=/usr/bin/groff -DPAGE=page.1 -DOUTPUT=page.txt -P render_text.cmake
execute_process(
    COMMAND ${GROFF} -t -man -Tascii -P-cbou ${PAGE}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE text
    ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not render cleanly (exit ${result}):\n${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
