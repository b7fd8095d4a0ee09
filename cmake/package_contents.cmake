# Read by cpack once for each package it makes.  The tarball holds the
# manual as it stands; the Debian package holds it compressed, as Debian's
# policy asks, with its README, NEWS.md, changelog and copyright under
# /usr/share/doc/quelt.
set(quelt_components program manual)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(quelt_components program manual_gz debian)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS quelt_components)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS
       "${CPACK_QUELT_BUILD_DIR};quelt;${component};/")
endforeach()
