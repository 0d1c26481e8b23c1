# Writes a gzipped man page for a program from its own --help and --version, with help2man.
#   cmake -DPROGRAM=path -DNAME="one line" -DOUTPUT=file.1.gz [-DCOMMANDS=ON] [-DEXTRA=file.h2m]
#         -P manpage.cmake
# With COMMANDS, each command the program's --help lists gets a section made from the command's
# own --help, so the page says everything the terminal does. EXTRA adds help2man sections of its
# own (EXIT STATUS, EXAMPLES, SEE ALSO).
foreach(required PROGRAM NAME OUTPUT HELP2MAN)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "manpage.cmake: ${required} is not set")
  endif()
endforeach()

get_filename_component(stem "${OUTPUT}" NAME_WLE)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
set(page "${folder}/${stem}")
set(include "${folder}/${stem}.h2m")
set(include_option "")

# Text as roff shows it: backslashes written out, options' dashes kept as typed (not hyphens),
# no line taken for a request.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(COMMANDS)
  execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed")
  endif()
  string(REGEX MATCHALL "\n  [a-z][a-z-]*  " listed "${help}")
  set(sections "")
  foreach(line ${listed})
    string(STRIP "${line}" command)
    execute_process(COMMAND "${PROGRAM}" ${command} --help OUTPUT_VARIABLE text
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed")
    endif()
    as_roff("${text}" text)
    string(APPEND sections ".SS ${command}\n.nf\n${text}\n.fi\n")
  endforeach()
  if(sections STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help lists no commands")
  endif()
  file(WRITE "${include}" "[COMMANDS]\n${sections}")
  set(include_option "--include=${include}")
endif()
if(DEFINED EXTRA)
  file(READ "${EXTRA}" extra)
  if(NOT include_option)
    file(WRITE "${include}" "")
  endif()
  file(APPEND "${include}" "\n${extra}")
  set(include_option "--include=${include}")
endif()

execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1 "--name=${NAME}"
          ${include_option} "--output=${page}" "${PROGRAM}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
# -n: no name or time stamp inside, so the same page gives the same bytes.
execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
