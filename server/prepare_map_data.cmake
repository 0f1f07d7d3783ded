# SPDX-License-Identifier: GPL-3.0-or-later
# Runs mapdata-prepare when the prepared map is missing or older than its sources or the
# program that makes it. cmake -DPREPARE=... -DSOURCES=DIR -DOUTPUT=FILE -P this
set(sources ${SOURCES}/countries-10m.json ${SOURCES}/water-50m.json ${SOURCES}/cities1000.txt)
get_filename_component(folder ${OUTPUT} DIRECTORY)
# Older build trees linked this folder to the sources; the prepared map belongs to the build.
if(IS_SYMLINK ${folder})
    file(REMOVE ${folder})
endif()
foreach(file IN LISTS sources)
    if(NOT EXISTS ${file})
        message(STATUS "No map data to prepare: ${file} does not exist; "
                       "run scripts/fetch-map-data.sh, then build again.")
        file(REMOVE ${OUTPUT})
        return()
    endif()
endforeach()
set(stale FALSE)
foreach(input IN LISTS sources PREPARE)
    if(NOT EXISTS ${OUTPUT} OR ${input} IS_NEWER_THAN ${OUTPUT})
        set(stale TRUE)
    endif()
endforeach()
if(stale)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${PREPARE} --data ${SOURCES} --out ${OUTPUT}
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
