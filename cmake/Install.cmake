# What `cmake --install` puts in place, below CMAKE_INSTALL_PREFIX (a prefix in
# the user's home needs no root):
#   bin/morvane, bin/morvane-cli, bin/morvane.html (the help file, which the
#   program looks for next to itself), share/morvane/sample and sample_movies,
#   share/applications/morvane.desktop, share/icons/hicolor/scalable/apps/morvane.svg
# The program and its help file are installed by src/app. morvane-cli finds the sample data
# at ../share/morvane from its own folder, in the build tree and when installed.
include(GNUInstallDirs)

install(TARGETS morvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${MORVANE_BUILD_DATA_DIR}/sample ${MORVANE_BUILD_DATA_DIR}/sample_movies
        DESTINATION ${CMAKE_INSTALL_DATADIR}/morvane)
install(FILES ${PROJECT_SOURCE_DIR}/data/morvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/morvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
