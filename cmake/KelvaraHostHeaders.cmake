# SPDX-License-Identifier: Apache-2.0
# A cross build takes the header-only libraries (nlohmann-json, CLI11) from the build machine's
# packages, but never its include folder as a whole: /usr/include also holds the build machine's
# C library, which would hide the target's. A folder of our own links to just those two.
set(kelvara_host_include_dir /usr/include CACHE PATH
  "Where the build machine's nlohmann/ and CLI/ header folders are (cross builds)")
set(kelvara_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${kelvara_host_headers})
foreach(folder nlohmann CLI)
  if(NOT EXISTS ${kelvara_host_include_dir}/${folder})
    message(FATAL_ERROR "${kelvara_host_include_dir}/${folder} not found: run scripts/install-deps")
  endif()
  file(CREATE_LINK ${kelvara_host_include_dir}/${folder} ${kelvara_host_headers}/${folder} SYMBOLIC)
endforeach()

add_library(kelvara_host_nlohmann_json INTERFACE)
target_include_directories(kelvara_host_nlohmann_json SYSTEM INTERFACE ${kelvara_host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS kelvara_host_nlohmann_json)
add_library(kelvara_host_cli11 INTERFACE)
target_include_directories(kelvara_host_cli11 SYSTEM INTERFACE ${kelvara_host_headers})
add_library(CLI11::CLI11 ALIAS kelvara_host_cli11)
