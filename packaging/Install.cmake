# Installing copies the application folder as a whole, puts a `speckmoor` command in bin/ and makes the
# program known to the desktop. Included by the project, and by the install test on its own with
# SPECKMOOR_BUNDLE_DIR naming a built application folder, to try other layouts without a second build.
include(GNUInstallDirs)
install(DIRECTORY ${SPECKMOOR_BUNDLE_DIR}/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/speckmoor USE_SOURCE_PERMISSIONS)
install(FILES ${SPECKMOOR_BUNDLE_DIR}/Resources/Speckmoor.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME speckmoor.png)
# The command and the launcher name the installed program, whose path is known only at install time:
# `cmake --install --prefix` changes the prefix after configuring.
install(CODE "
  set(speckmoor_bindir [[${CMAKE_INSTALL_BINDIR}]])
  set(speckmoor_libdir [[${CMAKE_INSTALL_LIBDIR}]])
  set(speckmoor_datadir [[${CMAKE_INSTALL_DATADIR}]])
  set(speckmoor_desktop_template [[${CMAKE_CURRENT_LIST_DIR}/speckmoor.desktop.in]])
  set(speckmoor_staging [[${CMAKE_BINARY_DIR}/packaging]])
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallLaunchers.cmake)
