# `cmake --install build --prefix DIR` puts the program into DIR/bin and its desktop entry,
# metainfo and icons under DIR/share, where the desktop finds them for /usr, /usr/local and the
# user's own ~/.local.
include(GNUInstallDirs)

set(LEMORA_APP_ID net.lemora.Lemora)

install(TARGETS lemora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_dependencies(lemora lemora_desktop_icons)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/${LEMORA_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_BINARY_DIR}/src/tray/hicolor/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
# The window's built-in font is a derived font under the IPA Font License, which wants the font
# itself and the licence to go with the program.
if(LEMORA_WINDOW_FONT)
    install(FILES ${LEMORA_WINDOW_FONT_FILE}
        ${PROJECT_SOURCE_DIR}/resources/fonts/IPA_Font_License_v1.0.txt
        ${PROJECT_SOURCE_DIR}/resources/fonts/README
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lemora/fonts)
endif()

# The entry names the installed program by its full path, known once `cmake --install` is
# given its prefix: InstallDesktopEntry.cmake writes it then.
install(CODE "
    set(LEMORA_DESKTOP_TEMPLATE [[${PROJECT_SOURCE_DIR}/resources/desktop/${LEMORA_APP_ID}.desktop.in]])
    set(LEMORA_DESKTOP_ENTRY [[${PROJECT_BINARY_DIR}/${LEMORA_APP_ID}.desktop]])
    set(LEMORA_INSTALL_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
    set(LEMORA_INSTALL_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake)
