# Desktop integration: the menu entry (which also offers the program for HEIC and HEIF images in
# file managers' "Open With") and its icon, where Linux desktops look for them below the
# installation prefix.
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/brivant-heic-converter.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brivant-heic-converter.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

if(TARGET brivant-heic-converter)
  # The about window shows the version of the build.
  target_compile_definitions(brivant-heic-converter PRIVATE HEIC_APP_VERSION="${PROJECT_VERSION}")
endif()
