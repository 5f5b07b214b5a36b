# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]
#       bin/lork-alarm, bin/zlk-sim, bin/lork-alarm-demo (scripts/demo.sh),
#       share/applications/lork-alarm.desktop (and lork-alarm-demo.desktop),
#       share/icons/hicolor/scalable/apps/lork-alarm.svg,
#       share/man/man1/lork-alarm.1.gz and zlk-sim.1.gz (English),
#       share/man/ru/man1/lork-alarm.1.gz (Russian),
#       share/snmp/mibs/LORK-ALARM-MIB.txt (where net-snmp looks for MIBs) and
#       the IETF modules it imports, share/lork-alarm/mibs/SNMPv2-*.txt (see
#       mibs/README: Debian has them only in non-free)
#       share/lork-alarm/board/ (the board of every station, board/: served
#       by the broker's http_dir, examples/mosquitto-board.conf)
#       share/lork-alarm/manual/ (the operator's manual, docs/manual: ru/ and
#       en/)
#   cpack --config BUILD/CPackConfig.cmake -B OUT_DIR
#       OUT_DIR/lork-alarm_<version>_<arch>.deb, installing into /usr whatever
#       the build's own install prefix (the build must be complete);
#       scripts/check-package.sh makes and checks it.
include(GNUInstallDirs)

set(LORK_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LORK_DEMO_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/demo.sh)

install(TARGETS lork-alarm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lork-sound LIBRARY DESTINATION ${LORK_SOUND_MODULE_INSTALL_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(TARGET zlk-sim)
  install(TARGETS zlk-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The operator's manual, which the station's F1 opens.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/manual/ DESTINATION ${LORK_MANUAL_INSTALL_DIR}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${LORK_PACKAGING_DIR}/lork-alarm.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LORK_PACKAGING_DIR}/lork-alarm.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The station's MIB where net-snmp's tools look; the three IETF modules it
# imports in a folder of the package's own, so that they stand beside
# (never over) those of another package such as snmp-mibs-downloader.
install(FILES ${PROJECT_SOURCE_DIR}/mibs/LORK-ALARM-MIB.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/snmp/mibs)
install(FILES ${PROJECT_SOURCE_DIR}/mibs/SNMPv2-SMI.txt ${PROJECT_SOURCE_DIR}/mibs/SNMPv2-TC.txt
              ${PROJECT_SOURCE_DIR}/mibs/SNMPv2-CONF.txt ${PROJECT_SOURCE_DIR}/mibs/README
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lork-alarm/mibs)
# The board of every station: a static page the MQTT broker serves.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/board/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lork-alarm/board
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The demo runs the station and the simulator that lie next to it.
set(LORK_PACKAGE_TOOLS "zlk-sim, a line simulator (a Hayes modem
with alarm units behind it on a pseudo-terminal).")
if(EXISTS ${LORK_DEMO_SCRIPT} AND TARGET zlk-sim)
  set(LORK_PACKAGE_TOOLS "zlk-sim, a line simulator (a Hayes modem
with alarm units behind it on a pseudo-terminal), and lork-alarm-demo, which
runs the station on it with sample exchanges.")
  install(PROGRAMS ${LORK_DEMO_SCRIPT} DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME lork-alarm-demo)
  install(FILES ${LORK_PACKAGING_DIR}/lork-alarm-demo.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# The manual pages, with the project's version, compressed as Debian wants
# them (gzip -n: no name or time stamp, the same bytes every build): the
# English ones in man1, the Russian one in ru/man1, which man shows in a
# Russian locale.
find_program(LORK_GZIP gzip REQUIRED)
set(man_dir ${CMAKE_BINARY_DIR}/packaging/man)
set(man_pages)
foreach(page lork-alarm.1 zlk-sim.1 ru/lork-alarm.1)
  configure_file(${LORK_PACKAGING_DIR}/${page} ${man_dir}/source/${page} @ONLY)
  get_filename_component(page_dir ${man_dir}/${page} DIRECTORY)
  add_custom_command(
    OUTPUT ${man_dir}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${page_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${man_dir}/source/${page} ${man_dir}/${page}
    COMMAND ${LORK_GZIP} -9nf ${man_dir}/${page}
    DEPENDS ${man_dir}/source/${page}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND man_pages ${man_dir}/${page}.gz)
endforeach()
add_custom_target(lork_manual_pages ALL DEPENDS ${man_pages})
install(FILES ${man_dir}/lork-alarm.1.gz ${man_dir}/zlk-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${man_dir}/ru/lork-alarm.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)

# The Debian package. The libraries it needs are found by dpkg-shlibdeps
# (package dpkg-dev, and `file`); what the station loads at run time besides
# them comes as Recommends: the image plugin for SVG, the fonts its windows
# ask for (sans-serif; Courier New stood in for by Liberation Mono), and a
# sound server for the PulseAudio client of Qt Multimedia, and Qt's own
# translations (the standard buttons of a box in Russian). Without a desktop
# session, xvfb-run gives it a virtual display.
set(LORK_PACKAGE_MAINTAINER
    "lork-alarm maintainers <maintainers@users.noreply.c-seed-d1598868.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lork-alarm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LORK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "central station of the alarm network for telephone exchanges")
# The summary above is the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The alarm unit of every monitored telephone exchange dials the centre over a
phone line. The station keeps a Hayes modem on a serial port ready, answers
the call, reads the unit's status frame, identifies the exchange by its
passport, shows and sounds the alarm, and keeps a report file, an event log
and a snapshot of the 16 sensors of each exchange.

The package also holds ${LORK_PACKAGE_TOOLS} The board of every station, a
web page that shows the exchanges of all stations live through an MQTT
broker, lies in /usr/share/lork-alarm/board for the broker to serve.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libqt6svg6, fonts-dejavu-core, fonts-liberation, pulseaudio | pipewire-pulse, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
