# Run by the test "module_layers" (cmake -P): compiles two one-line files as
# a source of the store module would be compiled, with its include roots
# and definitions. The one that includes a header of its own layer must
# compile; the one that includes the application state, a module above the
# store, must fail for want of that header.
#   -DCXX=… -DINCLUDES=a|b|… -DDEFINES=x|y|… -DIMPLICIT=a|b|… -DWORK_DIR=…
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" defines "${DEFINES}")
string(REPLACE "|" ";" implicit "${IMPLICIT}")
set(flags -std=c++20 -fsyntax-only)
# The module roots as the build passes them; the libraries' folders as
# system folders, as the build does, so that the standard library's own
# order of system folders stays as it is.
foreach(dir ${includes})
  if(dir IN_LIST implicit)
    continue()  # the compiler's own, which the build leaves out too
  elseif(dir MATCHES "/module-roots/|/generated/")
    list(APPEND flags -I${dir})
  else()
    list(APPEND flags -isystem ${dir})
  endif()
endforeach()
foreach(def ${defines})
  list(APPEND flags -D${def})
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/own_layer.cpp "#include \"db/db.h\"\n#include \"util/result.h\"\n")
file(WRITE ${WORK_DIR}/layer_above.cpp "#include \"app/app_state.h\"\n")

execute_process(COMMAND ${CXX} ${flags} ${WORK_DIR}/own_layer.cpp RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a store source cannot include its own headers:\n${out}")
endif()
execute_process(COMMAND ${CXX} ${flags} ${WORK_DIR}/layer_above.cpp RESULT_VARIABLE rc ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "a store source included the application state, a module above it")
endif()
if(NOT out MATCHES "app/app_state\\.h: No such file")
  message(FATAL_ERROR "the include of a module above failed, but not for want of its header:\n${out}")
endif()
message(STATUS "the store module cannot see the application state")
