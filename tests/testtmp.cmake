# The temporary folders and the homes of the test programs, one each per
# test, below ROOT (the test's TMPDIR) and HOMES (its HOME with its XDG
# folders), run as the two ends of the ctest fixture flash-test-tmp:
#   cmake -DMODE=prepare -DROOT=<folder> -DHOMES=<folder> -DTESTS=<name,...> -P testtmp.cmake
#       unmounts what a killed test left mounted below ROOT, empties ROOT
#       and HOMES, makes an empty folder for each test in ROOT and a home
#       for it in HOMES, and notes the files of the project and of Qt in the
#       user's own folders (the user running the suite);
#   cmake -DMODE=check -DROOT=<folder> -DHOMES=<folder> -P testtmp.cmake
#       fails, naming test and files, when a program left anything in its
#       folder after it ended, and when any of those files of the user's
#       came, went or changed meanwhile: the suite never touches them.

if(NOT ROOT OR NOT HOMES)
    message(FATAL_ERROR "testtmp.cmake: ROOT or HOMES not given")
endif()

# The files in the user's own folders that a Qt program of this project
# writes (the settings, the log, a file dialog's history), one line each
# with its time and size.
function(user_files_snapshot out)
    set(config "$ENV{XDG_CONFIG_HOME}")
    if(NOT config)
        set(config "$ENV{HOME}/.config")
    endif()
    set(data "$ENV{XDG_DATA_HOME}")
    if(NOT data)
        set(data "$ENV{HOME}/.local/share")
    endif()
    set(lines)
    if(NOT "$ENV{HOME}" STREQUAL "")
        file(GLOB_RECURSE found LIST_DIRECTORIES false
            "${config}/QtProject.conf" "${config}/Veltrano/*" "${data}/Veltrano/*")
        list(SORT found)
        foreach(path ${found})
            file(TIMESTAMP "${path}" stamp "%Y-%m-%dT%H:%M:%S" UTC)
            file(SIZE "${path}" size)
            list(APPEND lines "${path} ${stamp} ${size}")
        endforeach()
    endif()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()
set(snapshot_file "${HOMES}/user-files-before")

if(MODE STREQUAL "prepare")
    # A test killed while it had a filesystem mounted in its folder, in a
    # mount namespace it did not have of its own, leaves the mount behind:
    # the folder cannot be emptied while it is there. Each such mount goes
    # (lazily, so that nothing still using it holds this up), the deepest
    # first.
    if(EXISTS /proc/self/mountinfo)
        file(STRINGS /proc/self/mountinfo mounts)
        file(REAL_PATH "${ROOT}" real_root)
        set(left_mounts)
        foreach(mount ${mounts})
            # The fifth field is the mount point, with blanks, tabs, line
            # ends and backslashes written in octal.
            if(mount MATCHES "^[^ ]+ [^ ]+ [^ ]+ [^ ]+ ([^ ]+) ")
                set(point "${CMAKE_MATCH_1}")
                string(REPLACE "\\040" " " point "${point}")
                string(REPLACE "\\011" "\t" point "${point}")
                string(REPLACE "\\012" "\n" point "${point}")
                string(REPLACE "\\134" "\\" point "${point}")
                string(FIND "${point}/" "${real_root}/" at)
                if(at EQUAL 0)
                    list(APPEND left_mounts "${point}")
                endif()
            endif()
        endforeach()
        list(REMOVE_DUPLICATES left_mounts)
        list(SORT left_mounts ORDER DESCENDING)
        foreach(point ${left_mounts})
            execute_process(COMMAND umount --lazy "${point}"
                RESULT_VARIABLE result ERROR_VARIABLE error)
            if(result EQUAL 0)
                message(STATUS "Unmounted what a test left mounted at ${point}")
            else()
                message(WARNING "A test left a filesystem mounted at ${point}, and it cannot be "
                    "unmounted: ${error}")
            endif()
        endforeach()
    endif()
    file(REMOVE_RECURSE "${ROOT}" "${HOMES}")
    string(REPLACE "," ";" tests "${TESTS}")
    foreach(test ${tests})
        file(MAKE_DIRECTORY "${ROOT}/${test}" "${HOMES}/${test}/config" "${HOMES}/${test}/data"
            "${HOMES}/${test}/cache" "${HOMES}/${test}/runtime")
        # Owner-only, as Qt wants a runtime folder.
        file(CHMOD "${HOMES}/${test}/runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endforeach()
    user_files_snapshot(before)
    string(REPLACE ";" "\n" before "${before}")
    file(WRITE "${snapshot_file}" "${before}")
elseif(MODE STREQUAL "check")
    file(GLOB folders LIST_DIRECTORIES true "${ROOT}/*")
    set(report)
    foreach(folder ${folders})
        file(GLOB left LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*" "${folder}/.*")
        if(left)
            list(SORT left)
            get_filename_component(test "${folder}" NAME)
            string(REPLACE ";" "\n    " left "${left}")
            string(APPEND report "${test} left behind in ${folder}:\n    ${left}\n")
        endif()
    endforeach()
    if(report)
        message(FATAL_ERROR "Test programs left files in their temporary folders:\n${report}")
    endif()
    if(EXISTS "${snapshot_file}")
        file(READ "${snapshot_file}" before)
        user_files_snapshot(after)
        string(REPLACE ";" "\n" after "${after}")
        if(NOT before STREQUAL after)
            message(FATAL_ERROR "The tests changed files in the user's own folders.\n"
                "Before:\n${before}\nAfter:\n${after}")
        endif()
    endif()
else()
    message(FATAL_ERROR "testtmp.cmake: MODE must be prepare or check")
endif()
