# Included at the end of the top-level CMakeLists, once every program's target exists:
# the launchers and desktop entries of the programs the tree builds, the machine's
# system-information export, and the Debian package (cpack -G DEB).

# The programs with a launcher on the PATH and a desktop entry: launcher, program, entry.
set(CORVILO_ENTRY_POINTS "corvilo;Corvilo;corvilo" "corvilo-remove;CorviloRemove;corvilo-remove")
# CorviloExchange joins them when the tree builds it (packaging/CMakeLists.txt installs
# it into the program folder); its desktop entry lies beside the others.
if(TARGET CorviloExchange)
  list(APPEND CORVILO_ENTRY_POINTS "corvilo-exchange;CorviloExchange;corvilo-exchange")
endif()
string(REPLACE ";" "," entry_points "${CORVILO_ENTRY_POINTS}")

# Launchers and desktop entries depend on the prefix, which cmake --install may change:
# InstallEntryPoints.cmake makes them at install time.
install(CODE "
  set(CORVILO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(CORVILO_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(CORVILO_PROGRAM_DIR \"${CORVILO_INSTALL_PROGRAM_DIR}\")
  set(CORVILO_DESKTOP_SOURCES \"${PROJECT_SOURCE_DIR}/packaging\")
  set(CORVILO_ENTRY_POINTS \"${entry_points}\")
  include(\"${PROJECT_SOURCE_DIR}/packaging/InstallEntryPoints.cmake\")
")

# The machine-wide registry export the programs read after the user's: cmake --install
# names an installed system-information tool in it. Its own component, so that a package
# never carries the build machine's tool; the package's postinst writes it instead.
# The folder is resolved at install time, as GNUInstallDirs resolves it, for the prefix
# actually installed to (cmake --install --prefix may differ from the configured one).
set(CORVILO_SYSTEM_REG_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/corvilo/system.reg)
install(CODE "
  set(sysconf \"${CMAKE_INSTALL_SYSCONFDIR}\")
  if(IS_ABSOLUTE \"\${sysconf}\")
  elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(sysconf /etc)
  else()
    set(sysconf \"\${CMAKE_INSTALL_PREFIX}/\${sysconf}\")
  endif()
  set(file \"\${sysconf}/corvilo/system.reg\")
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND bash \"${PROJECT_SOURCE_DIR}/tools/register-sysinfo.sh\"
                            --machine \"\${file}\"
                    RESULT_VARIABLE written)
    if(NOT written EQUAL 0)
      message(WARNING \"\${file} could not be written\")
    endif()
  endif()
" COMPONENT SystemInformation)

# The Debian package. cpack reuses this build's own install, so the package holds exactly
# what cmake --install puts in place; dpkg-shlibdeps finds the Qt libraries it needs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvilo)
set(CPACK_PACKAGE_VENDOR "The Corvilo developers")
set(CPACK_PACKAGE_CONTACT "Corvilo developers <corvilo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal telephone book with a Traditional Chinese interface")
# string(CONCAT) joins the lines as they stand: set() with several arguments would join
# them with semicolons, and removing those would also remove the text's own.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Corvilo keeps one record per contact, nine text fields each: Chinese and\n"
    "English name, sex, date of birth, address, telephone number, e-mail\n"
    "address, ICQ number and remarks. It pages through the contacts, shows\n"
    "them in a grid, finds one by name, telephone, e-mail or ICQ number,\n"
    "dials, writes mail and prints its window. CorviloExchange imports,\n"
    "exports and synchronises the contacts; CorviloRemove removes the data\n"
    "file and the program files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # corvilo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CORVILO_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVILO_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, xdg-utils, qt6-translations-l10n, fonts-arphic-uming | fonts-noto-cjk, fonts-noto-core | fonts-dejavu-core")
# A complete way to type Traditional Chinese: an input method framework, its Zhuyin
# (Chewing) engine and its Qt 6 front end. Apt takes the first of each alternative; a
# desktop that already runs IBus is served by ibus-chewing and Qt's own IBus support.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fcitx5 | ibus, fcitx5-chewing | ibus-chewing, fcitx5-frontend-qt6 | ibus")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hardinfo | gnome-system-monitor")
# Stripped binaries. CMake 3.25 can split the symbols into a corvilo-dbgsym .ddeb, but
# writes its md5sums with build-tree paths and gives it no copyright file (lintian errors),
# so the symbols stay in the build tree instead.
set(CPACK_STRIP_FILES ON)
# Staged with DESTDIR under the final prefix, so that the desktop entries name /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Corvilo;Program;/")

set(CORVILO_FULL_HELPER_DIR /usr/${CORVILO_INSTALL_HELPER_DIR})
set(CORVILO_SYSTEM_REG ${CORVILO_SYSTEM_REG_FILE})
set(control ${CMAKE_BINARY_DIR}/packaging/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postinst.in ${control}/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postrm.in ${control}/postrm @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/triggers ${control}/triggers COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${control}/postinst;${control}/postrm;${control}/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's documentation files: the copyright and the compressed changelog (a native
# package's, named changelog.gz).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/corvilo)
add_custom_command(
  OUTPUT ${control}/changelog.gz
  COMMAND sh -c "gzip -9nc '${PROJECT_SOURCE_DIR}/packaging/debian/changelog' > '${control}/changelog.gz'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(corvilo_debian_changelog ALL DEPENDS ${control}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${control}/changelog.gz
        DESTINATION ${doc_dir})

include(CPack)
