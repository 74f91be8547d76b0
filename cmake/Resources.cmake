# Compiles a module's resource folder into a source file that defines the
# exported accessor ValloModuleResources().
function(vallo_add_resources target resdir default_lang)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${resdir}/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(tool ${PROJECT_SOURCE_DIR}/platform/sys/rescomp.py)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${tool} ${resdir} ${out} ${default_lang}
    DEPENDS ${tool} ${inputs}
    COMMENT "Compiling resources of ${target}")
  target_sources(${target} PRIVATE ${out})
endfunction()
