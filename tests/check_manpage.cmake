# SPDX-License-Identifier: MIT
# The manual page made at build time names every option that the program's --help lists, and
# groff renders it without a warning. Run as a script:
#   cmake -DPROGRAM=<metrilo> -DPAGE=<metrilo.1> -P check_manpage.cmake
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${result})")
endif()
file(READ "${PAGE}" page)

string(REGEX MATCHALL "(^|\n)  -[^ ][^\n]*" optionLines "${help}")
set(options "")
foreach(line IN LISTS optionLines)
    string(REGEX MATCHALL "--?[A-Za-z][A-Za-z0-9-]*" names "${line}")
    list(APPEND options ${names})
endforeach()
list(LENGTH options count)
if(count EQUAL 0)
    message(FATAL_ERROR "no options in the --help text:\n${help}")
endif()
foreach(option IN LISTS options)
    string(REPLACE "-" "\\-" escaped "${option}")
    string(FIND "${page}" "\\fB${escaped}\\fR" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual page does not name ${option}")
    endif()
endforeach()
message(STATUS "the manual page names all ${count} options: ${options}")

find_program(GROFF groff)
if(GROFF)
    execute_process(COMMAND "${GROFF}" -man -ww -z -Tutf8 "${PAGE}"
        RESULT_VARIABLE result ERROR_VARIABLE warnings)
    if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "groff finds fault with the manual page:\n${warnings}")
    endif()
    message(STATUS "groff renders it without warnings")
endif()
