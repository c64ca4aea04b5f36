# The web page: the program cores compiled to WebAssembly and bound to the page by
# bindings.cpp, with the page's own files and the zip library it ships, all gathered in
# ${CMAKE_BINARY_DIR}/page, a folder that is served as plain static files.
#
# Included by the top-level list when it is built with Emscripten's toolchain (the `web`
# preset). Built by `make web`; needs Debian's emscripten package and the npm packages of
# web/package.json in web/node_modules (tools/setup web).

set(LIFCARD_PAGE_DIR ${CMAKE_BINARY_DIR}/page)

# The zip library comes from npm, as the lock file pins it; it is copied, never edited.
set(fflate_dir ${CMAKE_CURRENT_LIST_DIR}/node_modules/fflate)
if(NOT EXISTS ${fflate_dir}/esm/browser.js)
    message(FATAL_ERROR "web/node_modules/fflate is missing: run tools/setup "
                        "(it runs npm ci in web/)")
endif()

add_executable(lifcard_wasm ${CMAKE_CURRENT_LIST_DIR}/bindings.cpp)
target_link_libraries(lifcard_wasm PRIVATE diskpeel_core magstrip_core headswap_core cardpeel_core
                                           diskpack_core)
# An ES module exporting one factory, for browsers only; no file system and no eval, so the
# page's content security policy can forbid both.
target_link_options(lifcard_wasm PRIVATE
    --bind
    -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createLifcard
    -sENVIRONMENT=web -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0
    -sALLOW_MEMORY_GROWTH=1)
# Debian's Emscripten runs its JavaScript optimizer under node at link time, and that looks
# for Debian's acorn in /usr/share/nodejs.
set_target_properties(lifcard_wasm PROPERTIES
    OUTPUT_NAME lifcard
    SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${LIFCARD_PAGE_DIR}
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")

set(page_files)
foreach(pair IN ITEMS
        "${CMAKE_CURRENT_LIST_DIR}/index.html|index.html"
        "${CMAKE_CURRENT_LIST_DIR}/app.js|app.js"
        "${CMAKE_CURRENT_LIST_DIR}/history.mjs|history.js"
        "${fflate_dir}/esm/browser.js|fflate.js"
        "${fflate_dir}/LICENSE|fflate-LICENSE.txt")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${LIFCARD_PAGE_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${LIFCARD_PAGE_DIR}/${name}
        DEPENDS ${source}
        COMMENT "Page file ${name}"
        VERBATIM)
    list(APPEND page_files ${LIFCARD_PAGE_DIR}/${name})
endforeach()

add_custom_target(web_page ALL DEPENDS lifcard_wasm ${page_files})
