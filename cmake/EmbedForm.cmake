# zm_embed_form(TARGET DFM_FILE SYMBOL)
# Converts the form resource DFM_FILE (text form, or already binary) to its
# binary form at build time and links it into TARGET as
#   extern const unsigned char SYMBOL[];  extern const std::size_t SYMBOL_size;
# declared in the generated header "SYMBOL.h" (on TARGET's include path).
function(zm_embed_form TARGET DFM_FILE SYMBOL)
  get_filename_component(dfm "${DFM_FILE}" ABSOLUTE)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/embedded_forms")
  set(cpp "${dir}/${SYMBOL}.cpp")
  set(hdr "${dir}/${SYMBOL}.h")
  file(MAKE_DIRECTORY "${dir}")
  add_custom_command(
    OUTPUT "${cpp}" "${hdr}"
    COMMAND zmformconv "${SYMBOL}" "${dfm}" "${cpp}" "${hdr}"
    DEPENDS zmformconv "${dfm}"
    COMMENT "Embedding form ${DFM_FILE} as ${SYMBOL}"
    VERBATIM)
  target_sources(${TARGET} PRIVATE "${cpp}" "${hdr}")
  target_include_directories(${TARGET} PRIVATE "${dir}")
endfunction()
