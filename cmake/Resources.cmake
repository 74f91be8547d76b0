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

# Generates <header> (a path relative to the include root, e.g.
# filter/resources/string_ids.h) with a constant for every named string of
# resdir, and an interface library <name> that puts it on the include path.
function(vallo_add_string_ids name resdir header)
  file(GLOB inputs CONFIGURE_DEPENDS ${resdir}/strings/*.json)
  set(root ${CMAKE_BINARY_DIR}/generated)
  set(out ${root}/${header})
  set(tool ${PROJECT_SOURCE_DIR}/platform/sys/rescomp.py)
  get_filename_component(outdir ${out} DIRECTORY)
  file(MAKE_DIRECTORY ${outdir})
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${tool} --ids ${resdir} ${out}
    DEPENDS ${tool} ${inputs}
    COMMENT "Writing string ids ${header}")
  add_custom_target(${name}_generate DEPENDS ${out})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${root})
  add_dependencies(${name} ${name}_generate)
endfunction()

# Generates <include_dir>/dialog_<id>_items.h (include_dir relative to the
# include root, e.g. filter/resources) for every dialog <id>.json of resdir,
# with a constant for each named item, and an interface library <name> that
# puts them on the include path. Bad names fail the build.
function(vallo_add_dialog_items name resdir include_dir)
  file(GLOB inputs CONFIGURE_DEPENDS ${resdir}/dialogs/*.json)
  set(root ${CMAKE_BINARY_DIR}/generated)
  set(outdir ${root}/${include_dir})
  set(tool ${PROJECT_SOURCE_DIR}/platform/sys/rescomp.py)
  file(MAKE_DIRECTORY ${outdir})
  set(outs)
  foreach(input ${inputs})
    get_filename_component(stem ${input} NAME_WE)
    list(APPEND outs ${outdir}/dialog_${stem}_items.h)
  endforeach()
  add_custom_command(OUTPUT ${outs}
    COMMAND ${Python3_EXECUTABLE} ${tool} --items ${resdir} ${outdir}
    DEPENDS ${tool} ${inputs}
    COMMENT "Writing dialog item ids of ${include_dir}")
  add_custom_target(${name}_generate DEPENDS ${outs})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${root})
  add_dependencies(${name} ${name}_generate)
endfunction()
