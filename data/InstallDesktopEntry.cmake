# Writes the desktop entry with the program's installed path in Exec; run by `cmake --install`
# and by CPack, after the install rules set placewatch_* (data/CMakeLists.txt).
if(IS_ABSOLUTE "${placewatch_bindir}")
    set(program "${placewatch_bindir}/Placewatch")
else()
    set(program "${CMAKE_INSTALL_PREFIX}/${placewatch_bindir}/Placewatch")
endif()
# Quoted as the desktop entry's Exec key wants a path with blanks or other reserved characters.
if(program MATCHES "[^A-Za-z0-9/._+-]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
    set(program "\"${program}\"")
    string(REPLACE "\\" "\\\\" program "${program}")
endif()
string(REPLACE "%" "%%" program "${program}")
set(PLACEWATCH_EXEC "${program}")
set(PLACEWATCH_APP_ID "${placewatch_app_id}")

# A folder of its own per install, so two installs at once never share the file.
string(RANDOM LENGTH 12 unique)
set(scratch "${placewatch_scratch}/desktop-entry-${unique}")
configure_file("${placewatch_desktop_in}" "${scratch}/${placewatch_app_id}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${placewatch_datadir}/applications" TYPE FILE
    FILES "${scratch}/${placewatch_app_id}.desktop")
file(REMOVE_RECURSE "${scratch}")
