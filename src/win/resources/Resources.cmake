# SPDX-License-Identifier: GPL-3.0-or-later
# Windows resources of zqv-patcher.exe: the icon, the manifest and the version information, put
# together at build time so the icon always follows the SVG and the version the project.
# Usage, after the target exists: zqv_add_windows_resources(zqv-patcher)

# enable_language must run at file scope, not inside the function. The mingw platform files
# usually enable RC already; then this does nothing.
enable_language(RC)

# Inside the function CMAKE_CURRENT_LIST_DIR names the caller's folder, so keep ours here.
set(ZQV_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

# Build machine tools, not mingw ones: the toolchain's CMAKE_FIND_ROOT_PATH must not apply.
find_program(ZQV_RSVG_CONVERT rsvg-convert REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(ZQV_ICOTOOL icotool REQUIRED NO_CMAKE_FIND_ROOT_PATH)

function(zqv_add_windows_resources target)
  set(svg ${ZQV_RESOURCES_DIR}/../../ui/icons/zqv-patcher.svg)
  cmake_path(NORMAL_PATH svg)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(ico ${out}/zqv-patcher.ico)

  # The sizes Windows asks for at 100 to 200 % scaling: title bar and taskbar (16-40), Alt+Tab
  # and Explorer (48, 64), large icon views (256). Drawn from the SVG for each size instead of
  # scaled down from one big bitmap, so the small ones stay sharp.
  set(bitmap_sizes 16 20 24 32 40 48 64)
  set(pngs)
  set(render)
  foreach(size IN LISTS bitmap_sizes ITEMS 256)
    set(png ${out}/zqv-patcher-${size}.png)
    list(APPEND pngs ${png})
    list(APPEND render COMMAND ${ZQV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
  endforeach()
  # The 256 image is stored as PNG (-r), as Windows Vista and later read it; as a bitmap it would
  # take a quarter of a megabyte.
  list(POP_BACK pngs png_256)
  add_custom_command(
    OUTPUT ${ico}
    BYPRODUCTS ${pngs} ${png_256}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    ${render}
    COMMAND ${ZQV_ICOTOOL} -c -o ${ico} ${pngs} -r ${png_256}
    DEPENDS ${svg}
    COMMENT "Making the Windows icon of ${target} from zqv-patcher.svg"
    VERBATIM)

  # FILEVERSION wants four numbers; a missing tweak is 0.
  set(ZQV_RES_VERSION ${PROJECT_VERSION})
  set(ZQV_RES_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR})
  foreach(part IN ITEMS PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND ZQV_RES_VERSION_COMMAS ",0")
    else()
      string(APPEND ZQV_RES_VERSION_COMMAS ",${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  set(ZQV_RES_DIR ${ZQV_RESOURCES_DIR})
  set(ZQV_RES_ICO ${ico})
  set(rc ${out}/zqv-patcher.rc)
  configure_file(${ZQV_RESOURCES_DIR}/zqv-patcher.rc.in ${rc} @ONLY)

  # windres reports no dependencies to the build tool, so name the files the .rc pulls in: a new
  # icon or manifest then rebuilds the resource, and the icon is made before windres runs.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${ico};${ZQV_RESOURCES_DIR}/zqv-patcher.manifest;${ZQV_RESOURCES_DIR}/ResourceIds.h")
  target_sources(${target} PRIVATE ${rc} ${ico})
endfunction()
