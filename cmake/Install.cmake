# What `cmake --install` puts where, and the Debian package CPack makes of
# it (scripts/package). Modules go to lib/vallo/plugins, where the installed
# programs find them by name; the GIMP plug-in goes to GIMP's system
# plug-in folder (gimp/CMakeLists.txt).
include(GNUInstallDirs)
# Installing and packaging take the build as it is (scripts/package builds
# first), so a packaging test does not rebuild the whole tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS plughost tintbay-action installnote RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Modules are loaded with dlopen, never linked against: plain files, not executables.
install(TARGETS tintbay sorrpsf LIBRARY DESTINATION ${VALLO_INSTALL_MODULE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES docs/man/plughost.1 docs/man/tintbay-action.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES scripts/completion/plughost RENAME plughost DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vallohue-plugins)
set(CPACK_PACKAGE_VENDOR Vallohue)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Vallohue packaging")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tintbay colour-correction filter and SXF format modules, plughost, GIMP plug-in")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gimp)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
