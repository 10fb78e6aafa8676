# Run by `cmake --install`: writes the desktop entry with Exec naming the
# executable under the prefix of this install (--prefix, or the configured
# one), not the prefix known when the build was configured, and installs it.
#   TB_ENTRY_TEMPLATE  the entry with @TB_EXEC@ in place of the command
#   TB_ENTRY_OUT       where to write the finished entry before installing it
#   TB_BINDIR          the executable's folder, relative to the prefix or absolute
#   TB_DATADIR         likewise for the data folder
set(prefix "${CMAKE_INSTALL_PREFIX}")
get_filename_component(prefix "${prefix}" ABSOLUTE)
if(IS_ABSOLUTE "${TB_BINDIR}")
  set(exe "${TB_BINDIR}/tarnbell")
else()
  set(exe "${prefix}/${TB_BINDIR}/tarnbell")
endif()
if(IS_ABSOLUTE "${TB_DATADIR}")
  set(apps "${TB_DATADIR}/applications")
else()
  set(apps "${prefix}/${TB_DATADIR}/applications")
endif()
if(exe MATCHES "[\n\r]")
  message(FATAL_ERROR "the install path of the program holds a line break: ${exe}")
endif()

# The desktop entry's own quoting: a path with a reserved character goes in
# double quotes with " ` $ \ escaped; then the value's string escape doubles
# every backslash; a percent sign is doubled as it would start a field code.
set(command "${exe}")
if(command MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "\"" "\\\"" command "${command}")
  string(REPLACE "`" "\\`" command "${command}")
  string(REPLACE "$" "\\$" command "${command}")
  set(command "\"${command}\"")
  string(REPLACE "\\" "\\\\" command "${command}")
endif()
string(REPLACE "%" "%%" command "${command}")

file(READ "${TB_ENTRY_TEMPLATE}" entry)
string(REPLACE "@TB_EXEC@" "${command}" entry "${entry}")
get_filename_component(out_dir "${TB_ENTRY_OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(WRITE "${TB_ENTRY_OUT}" "${entry}")
file(INSTALL DESTINATION "${apps}" TYPE FILE FILES "${TB_ENTRY_OUT}")
