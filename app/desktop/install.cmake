# Desktop integration, installed where Linux desktops look for it below the installation prefix:
# - the menu entry (which also offers the program for HEIC and HEIF images and for folders in
#   file managers' "Open With") and its icon;
# - the thumbnailer entry, through which GNOME's, Cinnamon's and Xfce's file managers show HEIC
#   photos with their pictures (`heicconv-thumbnailer`, which starts faster than `heicconv
#   thumbnail` and makes the same PNG);
# - right-click "Convert to JPEG" and "Convert to PNG" beside the originals (`heicconv convert`):
#   a service menu for Dolphin and actions for Nemo.
# File managers put each selected path into a separate argument (Nemo escapes it for its own
# argument splitting, no shell runs), and "--" keeps names that begin with "-" from being read
# as options.
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/brivant-heic-converter.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brivant-heic-converter.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brivant-heic-converter.thumbnailer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
# Dolphin runs service menus outside the system folders only when they are executable.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brivant-heic-converter-servicemenu.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brivant-convert-to-jpeg.nemo_action
              ${CMAKE_CURRENT_LIST_DIR}/brivant-convert-to-png.nemo_action
        DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)

if(TARGET brivant-heic-converter)
  # The about window shows the version of the build.
  target_compile_definitions(brivant-heic-converter PRIVATE HEIC_APP_VERSION="${PROJECT_VERSION}")
endif()
