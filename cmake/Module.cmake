# Host modules: shared libraries placed in build/plugins that export only
# their entry point and the resource accessor.
function(vallo_add_module target)
  cmake_parse_arguments(M "" "ENTRY;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map} "{\n  global:\n    ${M_ENTRY};\n    ValloModuleResources;\n  local:\n    *;\n};\n")
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  # The entry point lives in a static library; make the linker take it.
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--undefined=${M_ENTRY})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${M_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${VALLO_PLUGIN_DIR}
    LINK_DEPENDS ${map})
endfunction()
