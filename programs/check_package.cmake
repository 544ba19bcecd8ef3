# The zip holds exactly the two programs and the readme.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${PACKAGE} OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "^$")
list(SORT entries)
if(NOT result EQUAL 0 OR NOT entries STREQUAL "readme.txt;stashp.exe;stashx.exe")
  message(FATAL_ERROR "${PACKAGE} holds: ${entries}")
endif()

# The readme opens in Notepad on every Windows the programs support, Windows 7
# included: UTF-8 with a byte-order mark, and CR LF at every line's end.
file(READ ${README} bytes HEX)
string(LENGTH "${bytes}" length)
if(NOT bytes MATCHES "^efbbbf")
  message(FATAL_ERROR "${README} does not start with the UTF-8 byte-order mark")
endif()
set(previous "")
math(EXPR last "${length} - 2")
foreach(at RANGE 0 ${last} 2)
  string(SUBSTRING "${bytes}" ${at} 2 byte)
  if(byte STREQUAL "0a" AND NOT previous STREQUAL "0d")
    message(FATAL_ERROR "${README} has a line end without CR (at byte ${at})")
  endif()
  set(previous "${byte}")
endforeach()
