# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows packages, made by a plain `cpack` in the build folder: an NSIS installer and a
# portable zip, each with zqv-patch.exe, zqv-patcher.exe (the native window), the licence and a
# read-me, side by side in one folder. The installer's script is NSIS.template.in beside this
# file; tests/windows/installer.sh tries both packages under Wine.

if(NOT TARGET zqv-patch OR NOT TARGET zqv-patcher)
  message(STATUS "Windows packages: not made, they need both zqv-patch and zqv-patcher")
  return()
endif()
# CPack is included once per configuration: one that has it already (the Qt window's Debian
# package, in the top-level CMakeLists.txt) keeps that.
if(COMMAND cpack_encode_variables)
  message(STATUS "Windows packages: not made, CPack is set up for another package already")
  return()
endif()

# The packages hold this component only: the top-level install rules, meant for Unix trees
# (bin, share/doc), stay out of them.
set(zqv_package_component windows-package)
install(TARGETS zqv-patch zqv-patcher RUNTIME DESTINATION . COMPONENT ${zqv_package_component})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
        COMPONENT ${zqv_package_component})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README.txt DESTINATION .
        COMPONENT ${zqv_package_component})
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${zqv_package_component};/")

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME zqv-patcher)
set(CPACK_PACKAGE_VENDOR "ZQV Patcher developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop patcher for Sega Mega Drive ROM images (ZQV patches)")
# One name per version, for the installer and for the zip and its top folder alike.
set(CPACK_PACKAGE_FILE_NAME zqv-patcher-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "ZQV Patcher")
# Without the version, so that a newer installer replaces the entry of an older one.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "ZQV Patcher")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_PACKAGE_NAME "ZQV Patcher")
set(CPACK_NSIS_DISPLAY_NAME "ZQV Patcher")
# Read by NSIS.template.in: the program a .zqv opens with, the file type it registers, and the
# command-line program: the uninstaller removes neither while it runs.
set(CPACK_ZQV_WINDOW_EXE zqv-patcher${CMAKE_EXECUTABLE_SUFFIX})
set(CPACK_ZQV_CLI_EXE zqv-patch${CMAKE_EXECUTABLE_SUFFIX})
set(CPACK_ZQV_PROGID ZQVPatcher.Patch)
# The window's icon as src/win/resources/Resources.cmake makes it, for the installer's own.
set(CPACK_ZQV_ICON ${PROJECT_BINARY_DIR}/src/win/zqv-patcher-resources/zqv-patcher.ico)

# The programs are linked statically with their symbols; stripped they are a fraction of the
# size. Only the cross toolchain's strip reads Windows programs.
if(CMAKE_STRIP MATCHES "x86_64-w64-mingw32-strip$")
  set(CPACK_STRIP_FILES ON)
else()
  message(STATUS "Windows packages: the programs keep their symbols, no x86_64-w64-mingw32-strip "
                 "(CMAKE_STRIP is '${CMAKE_STRIP}')")
endif()

# CPack looks for NSIS.template.in on the module path before its own.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
include(CPack)
