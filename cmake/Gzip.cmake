# SPDX-License-Identifier: MIT
# tkv_gzip(<target> <file>): builds <file>.gz beside <file> as Debian wants
# it, at the highest level and without name or time stamp, so that two
# builds give the same bytes.
find_program(TKV_GZIP gzip REQUIRED)

function(tkv_gzip target file)
  get_filename_component(name ${file} NAME)
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/gzip-${target}/${name})
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${staged}
    COMMAND ${TKV_GZIP} -9nf ${staged}
    COMMAND ${CMAKE_COMMAND} -E rename ${staged}.gz ${file}.gz
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()
