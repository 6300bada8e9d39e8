# The operator's manual, the installed layout and the Debian package.
#
# Installed, the program keeps to one folder of its own, as it expects: the executable with
# manual1.pdf and the Skins folder beside it (<prefix>/lib/lumo-config). A relative symbolic
# link puts it on the PATH, so that the program still finds its folder; a desktop entry and the
# icon in the hicolor theme put it in the desktop's menu.
#
#   cmake --install build                     into CMAKE_INSTALL_PREFIX (/usr/local by default)
#   cd build && cpack                         build/lumo-config_<version>_<arch>.deb, for /usr

add_subdirectory(tools/mkmanual)
add_dependencies(lumo-config manual)

include(GNUInstallDirs)
set(LUMO_INSTALL_APPDIR "lib/lumo-config" CACHE STRING
    "Folder of the program, the manual and the skins, relative to the prefix")

install(TARGETS lumo-config RUNTIME DESTINATION ${LUMO_INSTALL_APPDIR})
install(FILES ${LUMO_MANUAL_PDF} DESTINATION ${LUMO_INSTALL_APPDIR})
install(DIRECTORY DESTINATION ${LUMO_INSTALL_APPDIR}/Skins)

file(RELATIVE_PATH lumo_launcher_target /${CMAKE_INSTALL_BINDIR} /${LUMO_INSTALL_APPDIR}/lumo-config)
install(CODE "
  set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bindir}\")
  message(STATUS \"Installing: \${bindir}/lumo-config -> ${lumo_launcher_target}\")
  file(CREATE_LINK \"${lumo_launcher_target}\" \"\${bindir}/lumo-config\" SYMBOLIC)
")

install(FILES packaging/lumo-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# GPL-3.0-or-later; the machine-readable copyright file where Debian looks for it.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumo-config)
foreach(size 16 32 64 256)
  install(FILES resources/images/lumo${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME lumo-config.png)
endforeach()

# The command-line tool and the virtual transmitter on the PATH, their manual pages (compressed,
# as Debian keeps them) and lumo-cli's bash completion.
install(TARGETS lumo-cli lumo-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(lumo_man_pages)
foreach(page lumo-cli lumo-sim lumo-config)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh
            ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1
    VERBATIM)
  list(APPEND lumo_man_pages ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${lumo_man_pages})
install(FILES ${lumo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/bash-completion/lumo-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumo-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "lumo-config maintainers <maintainers@lumo-config.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the LUMO 4-20 transmitter")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Connects over a serial port (Modbus ASCII) to the LUMO 4-20 field transmitter,\n"
  "shows its input reading and output current, and sets its input mode, the 4 mA\n"
  "and 20 mA calibration points and the decimal point. Russian user interface;\n"
  "the operator's manual (Russian, PDF) opens from the Help menu.\n"
  "lumo-cli does the same from a terminal or a script; lumo-sim is a virtual\n"
  "transmitter on a pseudo-terminal, for trying both without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opens the manual with the desktop's PDF viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n") # Qt's own dialogs in Russian
set(CPACK_STRIP_FILES ON)
include(CPack)
