# Writes the shell completions of brennixico-cli, made by the program from its own option tables.
#   cmake -DPROGRAM=path -DFOLDER=dir -P completions.cmake
foreach(required PROGRAM FOLDER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "completions.cmake: ${required} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY "${FOLDER}")
foreach(pair "bash;brennixico-cli" "zsh;_brennixico-cli" "fish;brennixico-cli.fish")
  list(GET pair 0 shell)
  list(GET pair 1 name)
  execute_process(COMMAND "${PROGRAM}" completions ${shell} OUTPUT_FILE "${FOLDER}/${name}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} completions ${shell} failed")
  endif()
endforeach()
