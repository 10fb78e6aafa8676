# Run by the test "module_layers" (cmake -P). Holds every module of the core
# to the modules it lists in cmake/modules.cmake:
#
#  1. what its files include: an include that climbs out of its folder
#     ("../app/json_in.h") is refused; a folder-qualified include names the
#     module itself or one it lists (a source: PUBLIC or PRIVATE; a header:
#     PUBLIC, since whoever includes the header sees only those), never one
#     that only comes through another module's list;
#  2. what its include roots let it find, for every pair of modules: a module
#     sees the modules it lists and what their headers need (their PUBLIC
#     lists, in turn), and nothing else;
#  3. that an include outside those roots really fails to compile: a store
#     source that includes the application state, a module above it.
#
#   -DLAYERS=<build>/module-layers/modules.cmake -DSOURCE_DIR=… -DCXX=…
#   -DDEFINES=x|y|… -DIMPLICIT=a|b|… -DWORK_DIR=…
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})
string(REPLACE "|" ";" defines "${DEFINES}")
string(REPLACE "|" ";" implicit "${IMPLICIT}")
file(MAKE_DIRECTORY ${WORK_DIR})
set(faults "")

# --- 1. the includes written in each module's files
foreach(m ${TB_MODULES})
  set(listed ${TB_PUBLIC_${m}} ${TB_PRIVATE_${m}})
  file(GLOB files ${SOURCE_DIR}/src/${m}/*)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
        continue()
      endif()
      set(quoted ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
      if(path MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND faults "${rel}: \"${path}\" leaves the module's folder")
        continue()
      endif()
      if(NOT path MATCHES "^([^/]+)/")
        continue()  # a file beside it, or a library's own header
      endif()
      set(top ${CMAKE_MATCH_1})
      if(top STREQUAL m)
        continue()
      endif()
      if(NOT top IN_LIST TB_MODULES AND NOT top STREQUAL "shell")
        if(quoted STREQUAL "\"")
          list(APPEND faults "${rel}: \"${path}\" is not a header of a module")
        endif()
        continue()  # <nlohmann/json.hpp> and the like
      endif()
      if(NOT top IN_LIST listed)
        list(APPEND faults "${rel}: includes ${path}, but ${m} does not list ${top}")
      elseif(f MATCHES "\\.h$" AND NOT top IN_LIST TB_PUBLIC_${m})
        list(APPEND faults "${rel}: a header includes ${path}, but ${m} lists ${top} only for its sources (PRIVATE)")
      endif()
    endforeach()
  endforeach()
endforeach()

# --- 2. what each module's include roots let it find
# The modules a listed module brings along: itself and, in turn, the PUBLIC
# lists of what it lists publicly.
function(public_closure module out)
  set(seen ${${out}})
  if(module IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${module})
  foreach(d ${TB_PUBLIC_${module}})
    public_closure(${d} seen)
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

foreach(n ${TB_MODULES})
  file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${n}/*.h)
  list(SORT headers)
  list(GET headers 0 probe_${n})
endforeach()

foreach(m ${TB_MODULES})
  set(expected ${m})
  foreach(d ${TB_PUBLIC_${m}} ${TB_PRIVATE_${m}})
    public_closure(${d} expected)
  endforeach()
  set(probe "")
  foreach(n ${TB_MODULES})
    string(APPEND probe "#if __has_include(\"${probe_${n}}\")\nsees ${n}\n#endif\n")
  endforeach()
  file(WRITE ${WORK_DIR}/${m}_sees.cpp "${probe}")
  set(flags "")
  foreach(dir ${TB_INCLUDES_${m}})
    if(dir MATCHES "/module-roots/")
      list(APPEND flags -I${dir})
    endif()
  endforeach()
  execute_process(COMMAND ${CXX} -std=c++20 -E -P ${flags} ${WORK_DIR}/${m}_sees.cpp
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "probing what ${m} sees failed:\n${err}")
  endif()
  string(REGEX MATCHALL "sees [a-z_]+" lines "${out}")
  set(sees "")
  foreach(l ${lines})
    string(SUBSTRING "${l}" 5 -1 n)
    list(APPEND sees ${n})
  endforeach()
  foreach(n ${TB_MODULES})
    if(n IN_LIST sees AND NOT n IN_LIST expected)
      list(APPEND faults "${m} can include ${n}, which neither it nor what it lists publicly lists")
    elseif(NOT n IN_LIST sees AND n IN_LIST expected)
      list(APPEND faults "${m} cannot include ${n}, which it needs")
    endif()
  endforeach()
endforeach()

# --- 3. an include of a module above fails to compile
set(flags -std=c++20 -fsyntax-only)
# The module roots as the build passes them; the libraries' folders as
# system folders, as the build does, so that the standard library's own
# order of system folders stays as it is.
foreach(dir ${TB_INCLUDES_db})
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

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the layers do not hold:\n  ${text}")
endif()
list(LENGTH TB_MODULES count)
message(STATUS "each of the ${count} modules includes and sees only what it lists")
