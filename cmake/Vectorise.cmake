# vallo_vectorise(<source>...): plain sample loops in these files are worth
# vectorising even where a remainder loop is needed. GCC's -O2 vectorises
# only loops it can cover completely; clang vectorises at -O2 already.
function(vallo_vectorise)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS
                              "$<$<CXX_COMPILER_ID:GNU>:-ftree-vectorize;-fvect-cost-model=dynamic>")
endfunction()
