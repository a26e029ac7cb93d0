# SPDX-License-Identifier: Apache-2.0
# kelvara_folder_library(<name> PUBLIC_LINKS <libs...> PRIVATE_LINKS <libs...>)
# One static library made of every .cpp file directly in the calling folder, published as
# kelvara::<name>.
function(kelvara_folder_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target kelvara_${name})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS} kelvara::warnings)
  add_library(kelvara::${name} ALIAS ${target})
endfunction()
