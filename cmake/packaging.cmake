# The packages, built with CPack in a build directory: `cpack -G DEB` for Linux (a Debian
# package), `cpack` in a Windows build (a ZIP). Both carry the project version, the licence and
# the programs' manual pages.

# A placeholder address (the .invalid domain never resolves): the project has no mailing list.
set(LIFCARD_CONTACT "lifcard developers <maintainers@lifcard.invalid>")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "lifcard developers")
set(CPACK_PACKAGE_CONTACT "${LIFCARD_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    # lifcard-1.1.0-windows-x86_64.zip: bin/*.exe, doc/*.txt (the manual pages), README.md,
    # LICENSE and CHANGELOG.md, under one folder of the same name.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64")
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                  ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            DESTINATION .)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "diskpeel unpacks an HP-71 LIF volume image into single files, magstrip turns\n\
one HP-71 file (a LIF file or a text file) into an HP 48/49 card image,\n\
cardpeel turns a card image back into the HP-71 file it carries, diskpack puts\n\
files of every form back onto a LIF volume image, and headswap switches an\n\
HP 48/49 object between the HP 48 and HP 49 headers.")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    find_program(LIFCARD_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(LIFCARD_DPKG_SHLIBDEPS)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
        set(CPACK_DEBIAN_PACKAGE_DEPENDS
            "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
    endif()

    # share/doc/lifcard/copyright in Debian's machine-readable format, made from LICENSE: its
    # copyright line, and its text indented by one blank with "." for each empty line.
    set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${license_file})
    file(READ ${license_file} license)
    if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
        message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\" before its text")
    endif()
    set(LIFCARD_COPYRIGHT "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" text)
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(LIFCARD_LICENSE_TEXT " ${text}")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian-copyright.in
                   ${PROJECT_BINARY_DIR}/package/copyright @ONLY)

    # share/doc/lifcard/changelog.gz from CHANGELOG.md, compressed as Debian ships it.
    set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
    find_program(LIFCARD_GZIP gzip)
    if(LIFCARD_GZIP)
        set(installed_changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
        add_custom_command(OUTPUT ${installed_changelog}
            COMMAND ${LIFCARD_GZIP} -9 -n -c ${changelog} > ${installed_changelog}
            DEPENDS ${changelog}
            COMMENT "Compressing the changelog"
            VERBATIM)
        add_custom_target(package_changelog ALL DEPENDS ${installed_changelog})
        install(FILES ${installed_changelog} DESTINATION share/doc/lifcard)
    else()
        install(FILES ${changelog} DESTINATION share/doc/lifcard RENAME changelog)
    endif()
    install(FILES ${PROJECT_BINARY_DIR}/package/copyright DESTINATION share/doc/lifcard)
endif()

include(CPack)
