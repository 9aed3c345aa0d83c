# orv_embed_file(<out.cpp> <symbol> <file>)
# Writes a source file that defines `extern const unsigned char <symbol>[]` and
# `extern const std::size_t <symbol>_size` holding the bytes of <file>, so that
# resource tables can carry pictures and templates without a resource compiler.
function(orv_embed_file out symbol file)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFileScript.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedFileScript.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
endfunction()
