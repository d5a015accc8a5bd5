# Initial cache for the Debian package's build (cmake -C, README's Install):
# a release build with Debian's build flags, without the tests.
get_filename_component(_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Every hardening feature, bind-now included (Debian 12 leaves that one out by
# default). Run in the source folder, whose path the flags then map to "." in
# the debug info, so the binary does not depend on where the tree lies.
function(debian_flags name out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      dpkg-buildflags --get ${name}
    WORKING_DIRECTORY ${_source_dir}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags gives Debian's build flags: install the Debian package dpkg-dev "
      "(scripts/install-deps.sh does).")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
debian_flags(CPPFLAGS _cppflags)
debian_flags(CXXFLAGS _cxxflags)
debian_flags(LDFLAGS _ldflags)

set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# CMake takes no CPPFLAGS of its own; they go with the compiler's flags.
set(CMAKE_CXX_FLAGS "${_cppflags} ${_cxxflags}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "${_ldflags}" CACHE STRING "")
set(BUILD_TESTING OFF CACHE BOOL "")
set(VELMIRA_PACKAGE ON CACHE BOOL "")
