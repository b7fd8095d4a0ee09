# GoogleTest: the installed package where there is one for the target, else
# built from Debian's sources (a cross build cannot use the host's library).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest_main)
  set(QUELT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest sources, for builds without an installed GoogleTest")
  if(NOT EXISTS ${QUELT_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found: install libgtest-dev or googletest")
  endif()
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
