# Installs the files that name installed paths, written for the prefix of this very install.
# Run by the install code of data/CMakeLists.txt, which sets the NOTICE_* variables.

# The absolute form of an install folder, as GNUInstallDirs makes it, but from the prefix that
# the install is given: /usr has its configuration in /etc, /opt/NAME in /etc/opt/NAME.
function(notice_full_dir name dir)
    if(IS_ABSOLUTE "${dir}")
        set(full "${dir}")
    elseif(name STREQUAL SYSCONFDIR AND CMAKE_INSTALL_PREFIX MATCHES "^/(usr/?)?$")
        set(full "/${dir}")
    elseif(name STREQUAL SYSCONFDIR AND CMAKE_INSTALL_PREFIX MATCHES "^/opt/")
        set(full "/${dir}${CMAKE_INSTALL_PREFIX}")
    else()
        set(full "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    set(CMAKE_INSTALL_FULL_${name} "${full}" PARENT_SCOPE)
endfunction()
foreach(name IN LISTS NOTICE_DIRS)
    notice_full_dir(${name} "${NOTICE_${name}}")
endforeach()
set(PROJECT_VERSION "${NOTICE_VERSION}")

# A folder of its own for each install target, so that two installs of one build at once
# (the tests do that) never take each other's files.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(work "${NOTICE_WORK_DIR}/${key}")
configure_file("${NOTICE_SOURCE_DIR}/notice-session.in" "${work}/notice-session" @ONLY)
configure_file("${NOTICE_SOURCE_DIR}/notice-autostart.desktop.in" "${work}/notice.desktop" @ONLY)
set(pages)
foreach(page notice.1 notice-check.1 quillet.1)
    configure_file("${NOTICE_SOURCE_DIR}/man/${page}.in" "${work}/${page}" @ONLY)
    execute_process(COMMAND "${NOTICE_GZIP}" -9 -n -k -f "${work}/${page}" COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND pages "${work}/${page}.gz")
endforeach()

file(INSTALL DESTINATION "${CMAKE_INSTALL_FULL_LIBEXECDIR}/notice" TYPE PROGRAM FILES "${work}/notice-session")
# Desktops read autostart entries from the xdg folder of the system's configuration.
file(INSTALL DESTINATION "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart" TYPE FILE FILES "${work}/notice.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default" TYPE FILE
    RENAME notice FILES "${NOTICE_SOURCE_DIR}/notice.default")
file(INSTALL DESTINATION "${CMAKE_INSTALL_FULL_MANDIR}/man1" TYPE FILE FILES ${pages})
file(REMOVE_RECURSE "${work}")
