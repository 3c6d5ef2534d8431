# Install rules and the Debian packages (cpack -G DEB, driven by scripts/package):
#   quorvel          the service under sbin, its systemd unit, the manual
#   quorvel-console  the console, its desktop entry and icon, the manual with
#                    its pictures where the console finds them;
#                    only when the QuorvelGUI target exists
# Runtime dependencies come from dpkg-shlibdeps; the maintainer scripts create
# the service account and data folder and enable the unit.
if(NOT TARGET QuorvelCore)
    return()
endif()

include(GNUInstallDirs)
set(QUORVEL_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(QUORVEL_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
set(QUORVEL_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")
# Debian keeps units under /lib on this release, whatever the prefix.
set(QUORVEL_UNIT_FOLDER "/lib/systemd/system" CACHE PATH "Where the packaged systemd unit goes")

# The unit comes from the same template as the service's INSTALL switch.
add_executable(quorvel_unit_file "${QUORVEL_PACKAGING_DIR}/QuorvelUnitFile.cpp")
target_link_libraries(quorvel_unit_file PRIVATE quorvel_host)
set(QUORVEL_SERVICE_PROGRAM "${CMAKE_INSTALL_FULL_SBINDIR}/$<TARGET_FILE_NAME:QuorvelCore>")
add_custom_command(
    OUTPUT "${QUORVEL_PACKAGING_OUT}/quorvel.service"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORVEL_PACKAGING_OUT}"
    COMMAND quorvel_unit_file "${QUORVEL_SERVICE_PROGRAM}" > "${QUORVEL_PACKAGING_OUT}/quorvel.service"
    DEPENDS quorvel_unit_file
    VERBATIM)

# Debian wants the changelog and the manual page compressed without a time stamp.
function(quorvel_gzip source output)
    add_custom_command(
        OUTPUT "${output}"
        COMMAND gzip -9n -c "${source}" > "${output}"
        DEPENDS "${source}"
        VERBATIM)
endfunction()
foreach(package quorvel quorvel-console)
    set(PACKAGE ${package})
    set(PACKAGE_VERSION ${QUORVEL_PACKAGE_VERSION})
    configure_file("${QUORVEL_PACKAGING_DIR}/changelog.in" "${QUORVEL_PACKAGING_OUT}/${package}/changelog" @ONLY)
    quorvel_gzip("${QUORVEL_PACKAGING_OUT}/${package}/changelog" "${QUORVEL_PACKAGING_OUT}/${package}/changelog.gz")
endforeach()
quorvel_gzip("${QUORVEL_PACKAGING_DIR}/QuorvelCore.8" "${QUORVEL_PACKAGING_OUT}/QuorvelCore.8.gz")
add_custom_target(quorvel_package_files ALL DEPENDS
    "${QUORVEL_PACKAGING_OUT}/quorvel.service"
    "${QUORVEL_PACKAGING_OUT}/quorvel/changelog.gz"
    "${QUORVEL_PACKAGING_OUT}/quorvel-console/changelog.gz"
    "${QUORVEL_PACKAGING_OUT}/QuorvelCore.8.gz")

install(TARGETS QuorvelCore RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT service)
# The quota gate's CUPS backend, where CUPS looks for backends whatever the
# prefix. Mode 0700 (root's, as the package's files are): CUPS runs a backend
# others may not execute as root, which the gate needs to read its policies
# and to give the real backend the rights CUPS would have given it.
set(QUORVEL_CUPS_BACKEND_FOLDER "/usr/lib/cups/backend" CACHE PATH "Where the packaged CUPS backend goes")
if(TARGET quorvel)
    install(TARGETS quorvel RUNTIME DESTINATION "${QUORVEL_CUPS_BACKEND_FOLDER}"
            PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE COMPONENT service)
endif()
install(FILES "${QUORVEL_PACKAGING_OUT}/quorvel.service" DESTINATION "${QUORVEL_UNIT_FOLDER}" COMPONENT service)
install(FILES "${QUORVEL_PACKAGING_OUT}/QuorvelCore.8.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT service)
install(FILES "${CMAKE_SOURCE_DIR}/docs/manual.md" "${QUORVEL_PACKAGING_DIR}/copyright"
              "${QUORVEL_PACKAGING_OUT}/quorvel/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel COMPONENT service)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/images/console"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel/images COMPONENT service
        FILES_MATCHING PATTERN "*.png")
set(QUORVEL_PACKAGE_COMPONENTS service)

if(TARGET QuorvelGUI)
    # The desktop entry starts the console by the name it is installed under.
    file(READ "${QUORVEL_PACKAGING_DIR}/quorvel-console.desktop.in" desktop_entry)
    string(REPLACE "@CONSOLE_PROGRAM@" "$<TARGET_FILE_NAME:QuorvelGUI>" desktop_entry "${desktop_entry}")
    file(GENERATE OUTPUT "${QUORVEL_PACKAGING_OUT}/quorvel-console.desktop" CONTENT "${desktop_entry}")
    install(TARGETS QuorvelGUI RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
    install(FILES "${QUORVEL_PACKAGING_OUT}/quorvel-console.desktop"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT console)
    install(FILES "${QUORVEL_PACKAGING_DIR}/quorvel-console.svg"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT console)
    install(FILES "${QUORVEL_PACKAGING_DIR}/copyright" "${QUORVEL_PACKAGING_OUT}/quorvel-console/changelog.gz"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel-console COMPONENT console)
    # Help > User Manual reads the manual and its pictures from here, found
    # relative to the program (console/help/ManualViewer.h: ManualFolders); outside
    # /usr/share/doc, which minimal systems leave out.
    install(FILES "${CMAKE_SOURCE_DIR}/docs/manual.md"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorvel-console/manual COMPONENT console)
    install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/images/console"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quorvel-console/manual/images COMPONENT console
            FILES_MATCHING PATTERN "*.png")
    list(APPEND QUORVEL_PACKAGE_COMPONENTS console)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${QUORVEL_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_CONTACT "Quorvel maintainers <maintainers@users.noreply.c-seed-da76c252.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${QUORVEL_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION admin)
# adduser for the maintainer scripts; CUPS may run elsewhere or come later.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS "cups")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    "${QUORVEL_PACKAGING_DIR}/deb/postinst;${QUORVEL_PACKAGING_DIR}/deb/prerm;${QUORVEL_PACKAGING_DIR}/deb/postrm")
set(CPACK_COMPONENT_SERVICE_DESCRIPTION
"print monitoring and accounting service for CUPS
Quorvel watches the CUPS print queues an administrator chooses, records
every job (user, computer, document, pages, copies, colour, duplex, paper
size) in an SQLite database, prices it from per-printer rates, raises
alerts, delivers scheduled reports and answers management consoles over an
HTTP+XML intercom on TCP port 8703.
.
The service runs as the system account quorvel, a member of CUPS's system
group lpadmin, in a hardened systemd unit; its data lives in
/var/lib/quorvel.")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME quorvel-console)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION
"management console for Quorvel print monitoring services
The console connects to one or more Quorvel services, shows their monitored
printers, live queues, job history and usage with costs, and manages jobs,
printers, prices, reports, alerts, schedules and settings.")

include(CPack)
