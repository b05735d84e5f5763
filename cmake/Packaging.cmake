# Installation and the Debian package.
#
# `cmake --install build` puts the programs into the prefix's bin and their
# manual pages into man1; the scheduling examples go under share/doc, where a
# sysop copies them from: they name a board directory and a user that only the
# sysop knows, so the package installs them as examples and enables nothing.
# `cpack -G DEB` in the build directory makes the package from the same rules,
# with the changelog (dist/changelog) and a machine-readable copyright file
# made from LICENSE, as Debian wants them.

include(GNUInstallDirs)

set(QUARNELL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quarnell-tools)
set(QUARNELL_MAINTAINER "Quarnell support tools developers <quarnell-tools@quarnell-bbs.invalid>")

# Manual pages and the changelog are installed compressed, as Debian wants
# them and man reads them; -n keeps the name and time out of the archive, so
# builds are alike.
find_program(QUARNELL_GZIP gzip REQUIRED)
set(packed_files)
function(quarnell_gzip source packed)
  get_filename_component(name ${packed} NAME_WLE)
  get_filename_component(dir ${packed} DIRECTORY)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${QUARNELL_GZIP} -9 -n -f ${dir}/${name}
    DEPENDS ${source} VERBATIM)
  set(packed_files ${packed_files} ${packed} PARENT_SCOPE)
endfunction()

foreach(program duskwork quarnell-install quarnell-check quarnell-stats)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  quarnell_gzip(${CMAKE_SOURCE_DIR}/man/${program}.1 ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The newest changelog entry names the version the package gets: the
# project's version and a Debian revision. A version raised in one place and
# not the other stops the configuration here rather than making a package
# whose changelog tells of another version.
file(STRINGS ${CMAKE_SOURCE_DIR}/dist/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^quarnell-tools \\(([^)]+)-([^)-]+)\\) ")
  message(FATAL_ERROR "dist/changelog does not begin with an entry \"quarnell-tools (VERSION-REVISION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "dist/changelog's newest entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(QUARNELL_DEBIAN_REVISION ${CMAKE_MATCH_2})
quarnell_gzip(${CMAKE_SOURCE_DIR}/dist/changelog ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${QUARNELL_DOC_DIR})

# The copyright file in Debian's machine-readable form, its licence text
# taken from LICENSE so that the two cannot drift apart.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line")
endif()
set(QUARNELL_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${license}" "Permission is hereby granted" permission_at)
string(SUBSTRING "${license}" ${permission_at} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
set(QUARNELL_LICENSE_TEXT " ${license_text}")
configure_file(${CMAKE_SOURCE_DIR}/dist/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${QUARNELL_DOC_DIR})

# Each lintian tag the package is allowed has its reason beside it there.
install(FILES ${CMAKE_SOURCE_DIR}/dist/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quarnell-tools)

add_custom_target(packed_documents ALL DEPENDS ${packed_files})

install(FILES
          ${CMAKE_SOURCE_DIR}/dist/quarnell-duskwork.service
          ${CMAKE_SOURCE_DIR}/dist/quarnell-duskwork.timer
          ${CMAKE_SOURCE_DIR}/dist/crontab.example
          ${CMAKE_SOURCE_DIR}/dist/quarnell-duskwork-serve.service
          ${CMAKE_SOURCE_DIR}/dist/night.bat
          ${CMAKE_SOURCE_DIR}/dist/nightwt.asm
        DESTINATION ${QUARNELL_DOC_DIR}/examples)
if(QUARNELL_NASM)
  install(FILES ${QUARNELL_DOS_DIR}/NIGHTWT.COM DESTINATION ${QUARNELL_DOC_DIR}/examples)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${QUARNELL_DOC_DIR})

set(CPACK_PACKAGE_NAME quarnell-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUARNELL_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "The Quarnell support tools developers")
set(CPACK_PACKAGE_CONTACT ${QUARNELL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUARNELL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "support tools for a Quarnell BBS 4.4 board under a DOS emulator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Linux builds of the support programs of the Quarnell BBS 4.4, a multi-node DOS\n\
bulletin board that runs under DOSBox or dosemu2 with its data directory on the\n\
host: duskwork, the nightly maintenance run (sysop logs, message packing, daily\n\
rollover), quarnell-install, which writes a complete default data set,\n\
quarnell-check, a read-only health report of a board with a dry run of the\n\
next pack, and quarnell-stats, the board's history as text, JSON and a\n\
self-contained web page.\n\
Examples for cron and systemd are in /usr/share/doc/quarnell-tools/examples.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs go to /usr/bin, where the examples' bare "duskwork" is found by
# cron's PATH and by systemd alike.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The dependencies (libc, libstdc++, ncurses) come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
