# What `cmake --install` puts under the prefix: the two programs, the desktop entry, the icon in
# the hicolor theme and the AppStream metainfo.

include(GNUInstallDirs)

set(GLIMRA_APP_ID com.tervox.Glimra)

install(TARGETS glimra glimra-virtual-camera RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/${GLIMRA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${GLIMRA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

configure_file(${PROJECT_SOURCE_DIR}/data/${GLIMRA_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/data/${GLIMRA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/${GLIMRA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
