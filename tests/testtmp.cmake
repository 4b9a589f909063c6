# The temporary folders of the test programs, one per test below ROOT (the
# test's TMPDIR), run as the two ends of the ctest fixture flash-test-tmp:
#   cmake -DMODE=prepare -DROOT=<folder> -DTESTS=<name,name,...> -P testtmp.cmake
#       unmounts what a killed test left mounted below ROOT, empties ROOT
#       and makes an empty folder for each test;
#   cmake -DMODE=check -DROOT=<folder> -P testtmp.cmake
#       fails, naming test and files, when a program left anything in its
#       folder after it ended.

if(NOT ROOT)
    message(FATAL_ERROR "testtmp.cmake: ROOT not given")
endif()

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
    file(REMOVE_RECURSE "${ROOT}")
    string(REPLACE "," ";" tests "${TESTS}")
    foreach(test ${tests})
        file(MAKE_DIRECTORY "${ROOT}/${test}")
    endforeach()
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
else()
    message(FATAL_ERROR "testtmp.cmake: MODE must be prepare or check")
endif()
