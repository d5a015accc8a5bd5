# Installation and Debian packaging: what `cmake --install` puts in place beside
# the binary, and the .deb that `cpack -G DEB` builds from the same install.
include(GNUInstallDirs)

set(_velmira_src ${PROJECT_SOURCE_DIR}/packaging)
set(_velmira_out ${PROJECT_BINARY_DIR}/packaging)
# GNUInstallDirs would name it after the project, capitalised; Debian wants the
# package's name.
set(VELMIRA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/velmira)
set(VELMIRA_MAINTAINER "Velmira developers <maintainers@velmira.example>"
  CACHE STRING "Maintainer field of the Debian package")

# The PNG is rendered here rather than committed so it can never drift from the
# SVG it is drawn from.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the 48 px icon: install the Debian "
    "package librsvg2-bin (scripts/install-deps.sh does).")
endif()
find_program(GZIP gzip REQUIRED)

add_custom_command(OUTPUT ${_velmira_out}/velmira.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_velmira_out}
  COMMAND ${RSVG_CONVERT} --width=48 --height=48 --output=${_velmira_out}/velmira.png
          ${_velmira_src}/velmira.svg
  DEPENDS ${_velmira_src}/velmira.svg
  COMMENT "Rendering the 48 px icon" VERBATIM)

# -n leaves out the name and time stamp, so the package builds the same bytes
# every time (lintian asks for it too); -9 is what Debian compresses docs with.
function(velmira_gzip name)
  add_custom_command(OUTPUT ${_velmira_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velmira_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${_velmira_src}/${name} ${_velmira_out}/${name}
    COMMAND ${GZIP} -n -9 -f ${_velmira_out}/${name}
    DEPENDS ${_velmira_src}/${name} VERBATIM)
endfunction()
velmira_gzip(velmira.1)
velmira_gzip(changelog)

add_custom_target(velmira-data ALL
  DEPENDS ${_velmira_out}/velmira.png ${_velmira_out}/velmira.1.gz ${_velmira_out}/changelog.gz)

install(FILES ${_velmira_src}/velmira.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_velmira_src}/velmira.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_velmira_out}/velmira.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${_velmira_src}/example.velmira.velmira.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_velmira_out}/velmira.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_velmira_out}/changelog.gz ${_velmira_src}/copyright DESTINATION ${VELMIRA_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmira)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Read here rather than named as CPACK_PACKAGE_DESCRIPTION_FILE: cpack would
# XML-escape it on the way (an apostrophe turns into &apos;).
file(READ ${_velmira_src}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_velmira_src}/description.txt)
# No Debian revision: the project packages itself, so the version stays the
# native one from project(), as in packaging/changelog.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMIRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian ships binaries stripped; the debug info stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack adds these to what dpkg-shlibdeps finds. The linker never sees either:
# Qt dlopens its platform plugins (xcb on a desktop, offscreen without one),
# and fontconfig picks the Japanese font the window's texts need at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic")
include(CPack)
