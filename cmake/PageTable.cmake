# SPDX-License-Identifier: MIT
# tkv_page_table(<target> SYMBOL <fn> ROOT <dir> FILES <file>...)
#
# Compresses every file with Brotli at build time into a generated source that
# defines `tkv::PageTable tkv::<fn>()`, and wraps it in a static library
# <target>. Paths in the table are "/" followed by the file's path under ROOT.
function(tkv_page_table target)
  cmake_parse_arguments(PT "" "SYMBOL;ROOT" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cc)
  set(rel)
  foreach(f IN LISTS PT_FILES)
    file(RELATIVE_PATH r ${PT_ROOT} ${f})
    list(APPEND rel ${r})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND tkv-pagegen ${out} ${PT_SYMBOL} ${PT_ROOT} ${rel}
    DEPENDS tkv-pagegen ${PT_FILES}
    COMMENT "Compressing ${target} (${CMAKE_CURRENT_LIST_DIR})"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC tkv_pagetable)
endfunction()
