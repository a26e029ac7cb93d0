# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which gives
# std::thread and std::mutex). Programs link the compiler's and the C++ library's runtimes
# statically, so that a .exe runs from its build folder (and under Wine) without DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kelvara_mingw_prefix x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${kelvara_mingw_prefix}-gcc-posix ${kelvara_mingw_prefix}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${kelvara_mingw_prefix}-g++-posix ${kelvara_mingw_prefix}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${kelvara_mingw_prefix}-windres)

# Libraries come from the cross sysroot only; the header-only ones (CLI11, nlohmann-json) are
# taken from the host's include folder on purpose, by the top-level CMakeLists.
set(CMAKE_FIND_ROOT_PATH /usr/${kelvara_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest runs the test programs under Wine (the check sets WINEPREFIX and WINEDEBUG).
find_program(KELVARA_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KELVARA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVARA_WINE})
endif()
