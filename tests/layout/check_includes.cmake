# Holds the suite's floors by the includes of its sources: run as
#   cmake -DSOURCE_DIR=DIR -P check_includes.cmake
# it names every include that reaches sideways or up, and fails when there is one.
#
#   common/                       its own headers only
#   lif/                          common/, lif/
#   card/                         common/, lif/, card/
#   each program (DIR/main.cpp)   common/, lif/, card/ and its own folder, never another program's
#
# tests/, fuzz/, bench/, examples/ and web/ stand on top and may include any of them. lif/ and
# card/ are pure as well: no console, no files, no operating system, so neither the platform
# headers of common/ nor the standard and system headers of streams, files and signals.
#
# PROBE_FOLDER and PROBE_INCLUDE add one include to a made-up file of that folder, so that a test
# can see the check refuse it.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR -P check_includes.cmake")
endif()

set(libraries common lif card)
set(allowed_common common)
set(allowed_lif common lif)
set(allowed_card common lif card)
set(pure_folders lif card)
set(impure_include "^(common/(console|system)[^/]*|common/system/.*|cstdio|iostream|fstream|filesystem|csignal|(unistd|fcntl|windows|io|signal|stdio)\\.h|sys/.*)$")

# Every top-level folder with a main.cpp is a program.
file(GLOB mains RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*/main.cpp)
set(programs)
foreach(main IN LISTS mains)
    get_filename_component(program ${main} DIRECTORY)
    list(APPEND programs ${program})
    set(allowed_${program} common lif card ${program})
endforeach()
set(checked_folders ${libraries} ${programs})
set(project_folders ${checked_folders} tests fuzz bench examples web)

set(faults)
# Checks one include `path` of `file` in `folder`.
function(check_include folder file path)
    string(REGEX MATCH "^[^/]+" first "${path}")
    if(path MATCHES "/" AND first IN_LIST project_folders AND NOT first IN_LIST allowed_${folder})
        string(REPLACE ";" ", " allowed "${allowed_${folder}}")
        list(APPEND faults "${file} includes ${path}: ${folder}/ may include only ${allowed}")
    elseif(folder IN_LIST pure_folders AND path MATCHES "${impure_include}")
        list(APPEND faults "${file} includes ${path}: ${folder}/ is pure code (no console, files or system)")
    endif()
    set(faults ${faults} PARENT_SCOPE)
endfunction()

set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
foreach(folder IN LISTS checked_folders)
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp
         ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.in)
    foreach(source IN LISTS sources)
        file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "${include_line}")
        foreach(line IN LISTS lines)
            string(REGEX MATCH "${include_line}" ignored "${line}")
            check_include(${folder} ${source} "${CMAKE_MATCH_1}")
        endforeach()
    endforeach()
endforeach()
if(PROBE_FOLDER)
    check_include(${PROBE_FOLDER} ${PROBE_FOLDER}/probe.cpp "${PROBE_INCLUDE}")
endif()

list(LENGTH programs program_count)
if(program_count EQUAL 0)
    message(FATAL_ERROR "no program folder (DIR/main.cpp) under ${SOURCE_DIR}")
endif()
if(faults)
    foreach(fault IN LISTS faults)
        message(NOTICE "${fault}")
    endforeach()
    list(LENGTH faults fault_count)
    message(FATAL_ERROR "${fault_count} includes against the floors")
endif()
message(STATUS "includes keep the floors: ${checked_folders}")
