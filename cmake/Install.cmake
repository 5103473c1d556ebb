# What `cmake --install` puts where. Debian keeps games and their manual pages apart from
# other programs (games/ and section 6); another layout can set GQ_INSTALL_GAMESDIR=bin.
include(GNUInstallDirs)

set(GQ_INSTALL_GAMESDIR "games" CACHE STRING "Where the program goes, under the prefix")
# The manual's date: the release's, not the build's, so that builds are reproducible.
set(GQ_MANUAL_DATE "2026-12-25")
# The web page is built apart (make web); it is installed when it is there.
set(GQ_WEB_PAGE_FILE "${PROJECT_BINARY_DIR}/web/glimmerquarter.html" CACHE FILEPATH
    "The web page to install beside the program, when it has been built")

if(IS_ABSOLUTE "${GQ_INSTALL_GAMESDIR}")
  set(GQ_INSTALLED_BINARY "${GQ_INSTALL_GAMESDIR}/glimmerquarter")
else()
  set(GQ_INSTALLED_BINARY "${CMAKE_INSTALL_PREFIX}/${GQ_INSTALL_GAMESDIR}/glimmerquarter")
endif()

configure_file(dist/glimmerquarter.6.in ${PROJECT_BINARY_DIR}/dist/glimmerquarter.6 @ONLY)
configure_file(dist/glimmerquarter.desktop.in ${PROJECT_BINARY_DIR}/dist/glimmerquarter.desktop @ONLY)

install(TARGETS glimmerquarter RUNTIME DESTINATION ${GQ_INSTALL_GAMESDIR})
install(FILES ${PROJECT_BINARY_DIR}/dist/glimmerquarter.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_BINARY_DIR}/dist/glimmerquarter.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES dist/glimmerquarter.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES README.md docs/DEPLOY.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Serving the magazine over OpenSSH: the setup script finds the drop-in beside itself.
install(PROGRAMS deploy/ssh/setup DESTINATION ${CMAKE_INSTALL_DATADIR}/glimmerquarter/ssh)
install(FILES deploy/ssh/glimmerquarter.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/glimmerquarter/ssh)
# Decided at install time, as the page may be built after configuring; no empty folder without it.
install(CODE "
  if(EXISTS \"${GQ_WEB_PAGE_FILE}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/glimmerquarter\"
         TYPE FILE FILES \"${GQ_WEB_PAGE_FILE}\")
  endif()")
