# SPDX-License-Identifier: Apache-2.0
# The Debian packages, split like the install components: `kelvara` (runtime: the window, the
# terminal program, the udev rule and the desktop files) and `kelvara-sim` (simulator: the tool
# for trying things out and the simulated VISA library, with umockdev among its dependencies so
# that the product does not carry it). Built from an existing build folder:
#   cpack --config build/default/CPackConfig.cmake -B build/default/packages
set(KELVARA_DEB_CONTACT "Kelvara developers <maintainers@kelvara.org>")

# Each package carries its own copyright file and changelog, as Debian asks.
foreach(package kelvara kelvara-sim)
  if(package STREQUAL "kelvara")
    set(component runtime)
  else()
    set(component simulator)
  endif()
  set(KELVARA_DEB_PACKAGE ${package})
  execute_process(COMMAND date -u -R -d "${KELVARA_RELEASE_DATE} 12:00"
    OUTPUT_VARIABLE KELVARA_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(changelog ${PROJECT_BINARY_DIR}/packaging/${package}/changelog)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${changelog} @ONLY)
  execute_process(COMMAND gzip -9 -n -c ${changelog} OUTPUT_FILE ${changelog}.gz
    COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright ${changelog}.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME kelvara)
set(CPACK_PACKAGE_VENDOR "The Kelvara developers")
set(CPACK_PACKAGE_CONTACT ${KELVARA_DEB_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description below begins with its own one-line summary.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime simulator)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kelvara)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS kelvara-sim)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/deb/postinst ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "firmware updater for a USB bench multimeter
Kelvara installs firmware packages (.pak) into the Kelvara bench digital
multimeter, attached over USB as a USBTMC instrument. It identifies the
meter, checks that the package fits its model and is not older than its
firmware, asks for confirmation, switches the meter into its bootloader and
programs up to three processors frame by frame.
This package holds the window (kelvara), the terminal program (kelvara-cli)
and the udev rule that gives the user at the machine access to the meter.")

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME kelvara-sim)
# The simulated VISA library lives in the library folder, so the package says which library it
# provides (shlibs) and asks for the loader's cache to be renewed (the ldconfig trigger).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/triggers)
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION "simulated multimeter for trying Kelvara without hardware
The simulated Kelvara bench multimeter: kelvara-sim writes firmware packages
for it and puts it on a simulated USB bus, and libkelvara-sim-visa.so.1 is a
VISA library whose instrument is the simulated meter, for any program that
loads a VISA library by name or path.")

include(CPack)
