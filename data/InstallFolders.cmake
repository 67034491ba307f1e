# Run first and last by the install rules (data/CMakeLists.txt): first, with placewatch_folders_step
# "note", it notes which folders of the layout, and above them, are the install's own; last, with
# "open", it makes each of those readable by everyone (rwxr-xr-x). CMake and CPack make folders
# through the installer's umask, and under a strict one (077) libexec/placewatch would be root's
# alone, so a user's program could not start its engine. The install's own folders are those it
# makes, and, in a staging folder (DESTDIR, as CPack's), every folder in it; any other folder that
# was there stays as it is.
cmake_policy(VERSION 3.25)
if(placewatch_folders_step STREQUAL "note")
    string(REGEX REPLACE "/+$" "" staging "$ENV{DESTDIR}")
    set(placewatch_made_folders "")
    foreach(folder IN LISTS placewatch_layout_folders)
        if(IS_ABSOLUTE "${folder}")
            set(path "${staging}${folder}")
        else()
            set(path "${staging}${CMAKE_INSTALL_PREFIX}/${folder}")
        endif()
        while(TRUE)
            if(staging)
                # Only what lies inside the staging folder, never it or a folder above it.
                string(FIND "${path}/" "${staging}/" at)
                if(NOT at EQUAL 0 OR path STREQUAL staging)
                    break()
                endif()
            elseif(IS_DIRECTORY "${path}" OR path STREQUAL "/" OR path STREQUAL "")
                break()
            endif()
            list(APPEND placewatch_made_folders "${path}")
            get_filename_component(path "${path}" DIRECTORY)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES placewatch_made_folders)
else()
    foreach(path IN LISTS placewatch_made_folders)
        if(IS_DIRECTORY "${path}")
            file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endforeach()
endif()
