# `cmake --install build --prefix DIR` puts the program into DIR/bin, where its settings
# file beside the executable can be written, and registers it with the desktop: the desktop
# entry, the metainfo and the icons go under $XDG_DATA_HOME (or ~/.local/share) when DIR lies
# in the user's home, and under DIR/share otherwise.
include(GNUInstallDirs)

set(LEMORA_APP_ID net.lemora.Lemora)
set(LEMORA_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/resources/desktop/${LEMORA_APP_ID}.desktop.in)
set(LEMORA_METAINFO ${PROJECT_SOURCE_DIR}/resources/desktop/${LEMORA_APP_ID}.metainfo.xml)
set(LEMORA_HICOLOR ${PROJECT_BINARY_DIR}/src/tray/hicolor)

install(TARGETS lemora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_dependencies(lemora lemora_desktop_icons)

# Evaluated at install time, when the prefix given to `cmake --install` is known.
install(CODE [[
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(home "$ENV{HOME}")
    string(FIND "${prefix}/" "${home}/" at)
    if(home AND at EQUAL 0)
        set(data "$ENV{XDG_DATA_HOME}")
        if(NOT data)
            set(data "${home}/.local/share")
        endif()
    else()
        set(data "${prefix}/share")
    endif()
    set(LEMORA_EXEC "${prefix}/bin/lemora")
    string(REPLACE "%" "%%" LEMORA_EXEC "${LEMORA_EXEC}")
    if(LEMORA_EXEC MATCHES "[] \t\"'`<>~|&;*?#()[]" OR LEMORA_EXEC MATCHES "[$]"
       OR LEMORA_EXEC MATCHES "\\\\")
        # A path with reserved characters is quoted, as the desktop entry format asks, and
        # the backslashes of that quoting are escaped once more for the file's string syntax.
        string(REPLACE "\\" "\\\\" quoted "${LEMORA_EXEC}")
        string(REPLACE "\"" "\\\"" quoted "${quoted}")
        string(REPLACE "`" "\\`" quoted "${quoted}")
        string(REPLACE "$" "\\$" quoted "${quoted}")
        string(REPLACE "\\" "\\\\" quoted "${quoted}")
        set(LEMORA_EXEC "\"${quoted}\"")
    endif()
]])
# file(INSTALL) honours DESTDIR (a package's staging folder) by itself; configure_file does not.
install(CODE "
    configure_file(\"${LEMORA_DESKTOP_TEMPLATE}\"
        \"\$ENV{DESTDIR}\${data}/applications/${LEMORA_APP_ID}.desktop\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${data}/applications/${LEMORA_APP_ID}.desktop\")
    file(INSTALL \"${LEMORA_METAINFO}\" DESTINATION \"\${data}/metainfo\")
    file(INSTALL \"${LEMORA_HICOLOR}/\" DESTINATION \"\${data}/icons/hicolor\")
")
