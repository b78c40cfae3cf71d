find_program(GZIP gzip REQUIRED)

# vantry_manual(page): the roff manual page beside the calling CMakeLists.txt,
# gzipped as Debian wants it (best compression, no name or time stamp) into
# share/man/man<section> of the build tree, and installed from there.
function(vantry_manual page)
  string(REGEX MATCH "[1-9]$" section ${page})
  set(folder ${CMAKE_BINARY_DIR}/share/man/man${section})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  add_custom_command(OUTPUT ${folder}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${page}
    COMMAND ${GZIP} -9nf ${folder}/${page}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(manual_${page} ALL DEPENDS ${folder}/${page}.gz)
  install(FILES ${folder}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
