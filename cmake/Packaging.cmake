# Installation and the Debian package.
#
# `cmake --install build` puts the programs into the prefix's bin and their
# manual pages into man1; the scheduling examples go under share/doc, where a
# sysop copies them from: they name a board directory and a user that only the
# sysop knows, so the package installs them as examples and enables nothing.
# `cpack -G DEB` in the build directory makes the package from the same rules.

include(GNUInstallDirs)

set(QUARNELL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quarnell-tools)

# Manual pages are installed compressed, as Debian wants them and man reads
# them; -n keeps the name and time out of the archive, so builds are alike.
find_program(QUARNELL_GZIP gzip REQUIRED)
set(manual_pages)

# A program and its manual page go together; quarnell-check may not be built
# yet, so each is installed only when its target exists.
foreach(program duskwork quarnell-install quarnell-check quarnell-stats)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(page ${CMAKE_SOURCE_DIR}/man/${program}.1)
    if(EXISTS ${page})
      set(packed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
      add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E copy ${page} ${CMAKE_BINARY_DIR}/man/${program}.1
        COMMAND ${QUARNELL_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/man/${program}.1
        DEPENDS ${page} VERBATIM)
      list(APPEND manual_pages ${packed})
      install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${manual_pages})

install(FILES
          ${CMAKE_SOURCE_DIR}/dist/quarnell-duskwork.service
          ${CMAKE_SOURCE_DIR}/dist/quarnell-duskwork.timer
          ${CMAKE_SOURCE_DIR}/dist/crontab.example
        DESTINATION ${QUARNELL_DOC_DIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${QUARNELL_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${QUARNELL_DOC_DIR} RENAME copyright)

set(CPACK_PACKAGE_NAME quarnell-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quarnell support tools developers")
set(CPACK_PACKAGE_CONTACT "Quarnell support tools developers <quarnell-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "nightly maintenance, installer and health check for a Quarnell BBS 4.4 board under a DOS emulator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Linux builds of the support programs of the Quarnell BBS 4.4, a multi-node DOS\n\
bulletin board that runs under DOSBox or dosemu2 with its data directory on the\n\
host: duskwork, the nightly maintenance run (sysop logs, message packing, daily\n\
rollover), quarnell-install, which writes a complete default data set, and\n\
quarnell-check, a read-only health report of a board with a dry run of the\n\
next pack.\n\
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
