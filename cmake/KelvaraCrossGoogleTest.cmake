# SPDX-License-Identifier: Apache-2.0
# GoogleTest for a cross build, compiled from Debian's source package (googletest, in
# /usr/src/googletest) with the cross compiler: the build machine's libgtest is for the build
# machine. Nothing is downloaded. It defines the same GTest::gtest, GTest::gtest_main and
# GTest::gmock targets that find_package(GTest) gives a native build.
set(KELVARA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (cross builds)")
if(NOT EXISTS ${KELVARA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources not found in ${KELVARA_GOOGLETEST_SOURCE}: "
    "install Debian's googletest package (scripts/install-deps)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KELVARA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
