# Run by `cmake --install`: writes the desktop entry with Exec naming the installed program.
cmake_path(ABSOLUTE_PATH LEMORA_INSTALL_BINDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE bin_dir)
cmake_path(ABSOLUTE_PATH LEMORA_INSTALL_DATADIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE data_dir)
set(LEMORA_EXEC "${bin_dir}/lemora")

# The entry format: a path with a reserved character goes in double quotes, inside which ", `,
# $ and \ take a backslash; the value's own string syntax then doubles every backslash, and a
# percent sign is written twice.
if(LEMORA_EXEC MATCHES "[] \t\"'`<>~|&;*?#()[$\\]")
    string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" LEMORA_EXEC "${LEMORA_EXEC}")
    set(LEMORA_EXEC "\"${LEMORA_EXEC}\"")
endif()
string(REPLACE "\\" "\\\\" LEMORA_EXEC "${LEMORA_EXEC}")
string(REPLACE "%" "%%" LEMORA_EXEC "${LEMORA_EXEC}")

configure_file("${LEMORA_DESKTOP_TEMPLATE}" "${LEMORA_DESKTOP_ENTRY}" @ONLY)
# file(INSTALL) honours DESTDIR (a package's staging folder), as install(FILES) does.
file(INSTALL "${LEMORA_DESKTOP_ENTRY}" DESTINATION "${data_dir}/applications")
