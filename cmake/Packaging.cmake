# Installation and Debian packaging: what `cmake --install` puts in place beside
# the binary, and the .deb that `cpack -G DEB` builds from the same install.
include(GNUInstallDirs)

# The steps only a package needs (rendered icons, compressed manual and
# changelog, Debian's build flags) need tools a test build does without.
option(VELMIRA_PACKAGE "Build for the Debian package (README, Install)" OFF)

set(_velmira_src ${PROJECT_SOURCE_DIR}/packaging)
set(_velmira_out ${PROJECT_BINARY_DIR}/packaging)
# GNUInstallDirs would name it after the project, capitalised; Debian wants the
# package's name.
set(VELMIRA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/velmira)
set(VELMIRA_MAINTAINER "Velmira developers <maintainers@velmira.example>"
  CACHE STRING "Maintainer field of the Debian package")

install(FILES ${_velmira_src}/velmira.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_velmira_src}/velmira.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_velmira_src}/example.velmira.velmira.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The headless probe as a service, one instance per options file under /etc/velmira.
install(FILES "${_velmira_src}/velmira-probe@.service" DESTINATION lib/systemd/system)

if(NOT VELMIRA_PACKAGE)
  install(FILES ${_velmira_src}/velmira.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

# Debian's hardening flags come from dpkg-buildflags through CXXFLAGS and
# LDFLAGS when the build folder is first configured (README, Install); a
# package without them would pass every other check, so none is built.
foreach(_flag -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  if(NOT " ${CMAKE_CXX_FLAGS} " MATCHES " ${_flag} ")
    message(FATAL_ERROR "The package build lacks Debian's flag ${_flag}: configure it afresh "
      "with the flags of dpkg-buildflags, as README.md's Install section does.")
  endif()
endforeach()
if(NOT " ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -Wl,-z,relro " OR NOT " ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -Wl,-z,now ")
  message(FATAL_ERROR "The package build lacks Debian's linker flags -Wl,-z,relro -Wl,-z,now: configure it "
    "afresh with the flags of dpkg-buildflags, as README.md's Install section does.")
endif()

# The PNGs are rendered here rather than committed so they can never drift from
# the SVGs they are drawn from. Below 32 px the full drawing smudges, so the small
# sizes come from a simplified one.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the package's icons: install the Debian "
    "package librsvg2-bin (scripts/install-deps.sh does).")
endif()
find_program(GZIP gzip REQUIRED)

set(_velmira_icons)
function(velmira_icon drawing size)
  set(png ${_velmira_out}/${size}x${size}/velmira.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velmira_out}/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${_velmira_src}/${drawing}
    DEPENDS ${_velmira_src}/${drawing}
    COMMENT "Rendering the ${size} px icon" VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  set(_velmira_icons ${_velmira_icons} ${png} PARENT_SCOPE)
endfunction()
velmira_icon(velmira-small.svg 16)
velmira_icon(velmira-small.svg 24)
velmira_icon(velmira.svg 48)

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
  DEPENDS ${_velmira_icons} ${_velmira_out}/velmira.1.gz ${_velmira_out}/changelog.gz)

install(FILES ${_velmira_out}/velmira.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_velmira_out}/changelog.gz ${_velmira_src}/copyright DESTINATION ${VELMIRA_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmira)
# Debian writes a package's synopsis in lower case, as the manual's NAME line;
# the desktop entry and AppStream capitalise it.
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 _first)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 _rest)
string(TOLOWER "${_first}" _first)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${_first}${_rest}")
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
# CPack adds these to what dpkg-shlibdeps finds. The linker never sees them:
# Qt dlopens its platform plugins (xcb on a desktop, offscreen without one) and
# the SVG icon engine that draws the window's built-in icon, and fontconfig
# picks the Japanese font the window's texts need at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-ipafont-gothic")
# Read by cpack when it runs: the package's times come from the last commit
# unless SOURCE_DATE_EPOCH says otherwise, so the same commit gives the same bytes.
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackageTime.cmake.in ${_velmira_out}/PackageTime.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${_velmira_out}/PackageTime.cmake)
include(CPack)
