# Writes OUTPUT, a help2man include file with a COMMANDS section: the help of
# every subcommand that `MODHOST --help` lists, as `MODHOST NAME --help`
# prints it, so that the manual page says what the program says.
execute_process(COMMAND "${MODHOST}" --help OUTPUT_VARIABLE top RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${MODHOST} --help failed")
endif()
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${top}")
string(REGEX REPLACE "\n\n.*" "" listing "${listing}")
string(REPLACE "\n" ";" rows "${listing}")
set(text "[COMMANDS]\n")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^  ([a-z][a-z-]*) ")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  execute_process(COMMAND "${MODHOST}" ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${MODHOST} ${name} --help failed")
  endif()
  # The exit-status table is the page's own section; roff's escape and
  # control characters are made plain text.
  string(REGEX REPLACE "\nExit status:.*" "" help "${help}")
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "\n${help}")
  string(APPEND text ".SS ${name}\n.nf${help}\n.fi\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
