# Saves and opens small images through the SXF format module under memcheck
# (striped ones with the stripes coded side by side on the processors),
# so that a read of memory nobody wrote (the module leaves its workspace
# uncleared) fails the test. Small images keep the workspace in ordinary heap
# blocks, which memcheck tracks; the large mapped blocks read as written.
# Run by CTest as: cmake -DPLUGHOST=... -DMODULE=... -DDATA=... -DOUT=... -P this
find_program(VALGRIND valgrind)
if(NOT VALGRIND)
  message("valgrind is not installed: skipped")
  return()
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
# One run a line: the command, then its arguments after the module.
set(runs
  "save|${DATA}/chelsea.png|-o|${OUT}/rgb.sxf|--quality|60"
  "save|${DATA}/camera.png|-o|${OUT}/grey.sxf|--lossless|--striped"
  "save|${DATA}/coffee.png|-o|${OUT}/auto.sxf|--lossless|--striped|--colour-transform|auto"
  "open|${OUT}/rgb.sxf|-o|${OUT}/rgb.png"
  "open|${OUT}/grey.sxf|-o|${OUT}/grey.png"
  "open|${OUT}/auto.sxf|-o|${OUT}/auto.png")
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" args "${run}")
  list(POP_FRONT args command)
  execute_process(
    COMMAND "${VALGRIND}" -q --error-exitcode=1 "${PLUGHOST}" ${command} "${MODULE}" ${args}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "plughost ${command} ${args} under valgrind: exit status ${status}")
  endif()
endforeach()
