# GoogleTest: the installed package where there is one for the target, else
# built from its sources (Debian's googletest package puts them in
# /usr/src/googletest; a cross build cannot use the host's library).  Sets
# QUELT_GTEST_FOUND.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
set(QUELT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, for builds without an installed GoogleTest")
if(NOT TARGET GTest::gtest_main AND
   EXISTS ${QUELT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${QUELT_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  # Newer GoogleTest sources name their targets GTest:: themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
if(TARGET GTest::gtest_main)
  set(QUELT_GTEST_FOUND ON)
else()
  set(QUELT_GTEST_FOUND OFF)
endif()
