# Packs what end users get, the same bytes from the same commit on any
# machine, in any folder, under any umask and time zone:
#   cmake -DPACKAGE=ZIP -DSOURCE=TOP -DFILES=a,b,c -P pack.cmake
# The zip holds FILES in the order given, each with the commit's time (or
# SOURCE_DATE_EPOCH where it is set), fixed permissions and no owner or
# times of the machine (zip -X); SHA256SUMS beside it sums the zip and each
# file in it, in the form sha256sum -c reads.
cmake_policy(VERSION 3.25)
string(REPLACE "," ";" FILES "${FILES}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE} log -1 --format=%ct OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # Not a checkout: the earliest time a zip can hold.
    set(epoch 315532800)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
endif()
# A zip holds local times from 1980 on; the time is written as UTC.
if(epoch LESS 315532800)
  set(epoch 315532800)
endif()

get_filename_component(folder ${PACKAGE} DIRECTORY)
get_filename_component(zip_name ${PACKAGE} NAME)
set(staging ${folder}/package)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
set(names "")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  file(COPY_FILE ${file} ${staging}/${name})
  list(APPEND names ${name})
endforeach()
# rw-r--r-- for every entry whatever the umask: Windows reads no mode.
execute_process(COMMAND chmod 0644 ${names} WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND touch -d @${epoch} ${names} WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${PACKAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -q -X -9 ${PACKAGE} ${names}
                WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)

file(SHA256 ${PACKAGE} sum)
set(sums "${sum}  ${zip_name}\n")
foreach(name ${names})
  file(SHA256 ${staging}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
