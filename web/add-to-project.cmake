# Included right after project(lifcard) by the `web` preset (CMAKE_PROJECT_lifcard_INCLUDE).
# Reads web/page.cmake once the whole top-level list has been read, as if that list ended in
# include(web/page.cmake): the page then links the very core libraries the programs link,
# compiled with the project's own language level and warning options.
if(NOT EMSCRIPTEN)
    message(FATAL_ERROR "The web page builds only with the Emscripten toolchain: "
                        "cmake --preset web")
endif()
# The arguments of a deferred call are read when it runs, in the top-level list.
set(LIFCARD_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${LIFCARD_WEB_DIR}/page.cmake)
