# The operator's manual, the installed layout and the Debian package.
#
# Installed, the program keeps a folder of its own (<prefix>/lib/lumo-config), where it looks for
# the Skins folder an administrator may add; the built-in skins are inside the program, so no
# empty Skins folder is installed. The manual is a file the program needs, so it goes to the
# program's data folder (<prefix>/share/lumo-config), which it finds from its own folder, and not
# to the documentation folder, which a system may be installed without; a link to it stays there.
# A relative symbolic link puts the program on the PATH, so that it still finds its folder; a
# desktop entry, the icon in the hicolor theme and the AppStream metainfo put it in the desktop's
# menu and in software centres.
#
#   dpkg-buildpackage -us -uc -b              the Debian package, from debian/ (the usual way)
#   cmake --install build                     into CMAKE_INSTALL_PREFIX (/usr/local by default)
#   cd build && cpack                         build/lumo-config_<version>_<arch>.deb, for /usr

add_subdirectory(tools/mkmanual)
add_dependencies(lumo-config manual)

include(GNUInstallDirs)
set(LUMO_INSTALL_APPDIR "lib/lumo-config" CACHE STRING
    "Folder of the program, the manual and the skins, relative to the prefix")

# The copyright file, the changelog and lintian's overrides of the CPack package; a Debian source
# package (debian/) installs its own and turns this off.
option(LUMO_PACKAGE_FILES "Install the copyright, changelog and lintian overrides" ON)

install(TARGETS lumo-config RUNTIME DESTINATION ${LUMO_INSTALL_APPDIR})
set(LUMO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/lumo-config)
set(LUMO_INSTALL_DATAFOLDER ${CMAKE_INSTALL_DATADIR}/lumo-config)
install(FILES ${LUMO_MANUAL_PDF} DESTINATION ${LUMO_INSTALL_DATAFOLDER})

# Relative symbolic links: from link to target, both relative to the prefix.
function(lumo_install_link link target)
  get_filename_component(folder ${link} DIRECTORY)
  file(RELATIVE_PATH relative /${folder} /${target})
  install(CODE "
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
    file(MAKE_DIRECTORY \"\${folder}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link} -> ${relative}\")
    file(CREATE_LINK \"${relative}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\" SYMBOLIC)
  ")
endfunction()
lumo_install_link(${CMAKE_INSTALL_BINDIR}/lumo-config ${LUMO_INSTALL_APPDIR}/lumo-config)
# The manual where people look for documentation too.
lumo_install_link(${LUMO_INSTALL_DOCDIR}/manual1.pdf ${LUMO_INSTALL_DATAFOLDER}/manual1.pdf)

install(FILES packaging/lumo-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The AppStream id is the project's address reversed; until the project has a public address of
# its own, that is a reserved one (.invalid).
set(LUMO_APPSTREAM_ID invalid.lumo_config.lumo_config)
configure_file(packaging/lumo-config.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${LUMO_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${LUMO_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# GPL-3.0-or-later; the machine-readable copyright file where Debian looks for it.
if(LUMO_PACKAGE_FILES)
  install(FILES packaging/copyright DESTINATION ${LUMO_INSTALL_DOCDIR})
endif()
# The changelog kept by hand in Debian's format, compressed as Debian keeps it (no name or time
# stamp in the gzip header, so that the package stays reproducible).
set(lumo_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${lumo_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${lumo_changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${lumo_changelog_gz})
if(LUMO_PACKAGE_FILES)
  install(FILES ${lumo_changelog_gz} DESTINATION ${LUMO_INSTALL_DOCDIR})
endif()
# The manual registered with doc-base, so that documentation browsers list it.
install(FILES packaging/lumo-config.doc-base DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base
        RENAME lumo-config.lumo-config-manual)
# Lintian's overrides, each with the reason for it.
if(LUMO_PACKAGE_FILES)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME lumo-config)
endif()
foreach(size 16 32 48 64 128 256)
  install(FILES resources/images/lumo${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME lumo-config.png)
endforeach()

# The command-line tool and the virtual transmitter on the PATH, the manual pages of all three
# programs (compressed, as Debian keeps them) and lumo-cli's bash completion.
install(TARGETS lumo-cli lumo-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(lumo_man_pages)
# Their .TH lines carry the version and the date of the source (SOURCE_DATE_EPOCH).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(lumo_outer_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${LUMO_SOURCE_DATE_EPOCH}")
string(TIMESTAMP LUMO_MAN_DATE "%Y-%m-%d" UTC)
if(DEFINED lumo_outer_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${lumo_outer_epoch}")
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
# Each page in English (packaging/man/) and in Russian (packaging/man/ru/, installed where man
# looks for it under a Russian locale), written by hand from the same content.
set(lumo_man_pages_ru)
foreach(page lumo-config lumo-cli lumo-sim)
  foreach(lang "" ru)
    if(lang)
      set(folder man/${lang})
    else()
      set(folder man)
    endif()
    set(gz ${CMAKE_BINARY_DIR}/${folder}/${page}.1.gz)
    configure_file(packaging/${folder}/${page}.1 ${CMAKE_BINARY_DIR}/${folder}/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${gz}
      COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/${folder}/${page}.1 ${gz}
      DEPENDS ${CMAKE_BINARY_DIR}/${folder}/${page}.1
      VERBATIM)
    if(lang)
      list(APPEND lumo_man_pages_ru ${gz})
    else()
      list(APPEND lumo_man_pages ${gz})
    endif()
  endforeach()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${lumo_man_pages} ${lumo_man_pages_ru})
install(FILES ${lumo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${lumo_man_pages_ru} DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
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
# Qt's own dialogs in Russian; xdg-open opens the manual with the desktop's PDF viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "evince | pdf-viewer")
# Stripped as dh_strip does it (see cmake/Strip.cmake).
set(CPACK_STRIP_FILES ON)
# File times in the package from SOURCE_DATE_EPOCH, which cpack reads when it runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")\n"
  "  set(ENV{SOURCE_DATE_EPOCH} ${LUMO_SOURCE_DATE_EPOCH})\n"
  "endif()\n")
include(CPack)
