# SPDX-License-Identifier: GPL-3.0-or-later
# Runs on CPack's staging tree before the Debian package is made. Debian keeps manual pages
# and the change log compressed at the highest level, without a time stamp, so a rebuilt
# package is identical.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(compress file)
    execute_process(COMMAND gzip -9 --no-name --force "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(GLOB manual_pages "${usr}/${CPACK_MAPCLIENT_MANDIR}/man*/*.[1-9]")
foreach(page IN LISTS manual_pages)
    compress("${page}")
endforeach()

file(COPY_FILE "${CPACK_MAPCLIENT_CHANGELOG}" "${usr}/${CPACK_MAPCLIENT_DOCDIR}/changelog")
compress("${usr}/${CPACK_MAPCLIENT_DOCDIR}/changelog")
