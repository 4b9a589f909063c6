# The temporary folders of the test programs, one per test below ROOT (the
# test's TMPDIR), run as the two ends of the ctest fixture flash-test-tmp:
#   cmake -DMODE=prepare -DROOT=<folder> -DTESTS=<name,name,...> -P testtmp.cmake
#       empties ROOT and makes an empty folder for each test;
#   cmake -DMODE=check -DROOT=<folder> -P testtmp.cmake
#       fails, naming test and files, when a program left anything in its
#       folder after it ended.

if(NOT ROOT)
    message(FATAL_ERROR "testtmp.cmake: ROOT not given")
endif()

if(MODE STREQUAL "prepare")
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
