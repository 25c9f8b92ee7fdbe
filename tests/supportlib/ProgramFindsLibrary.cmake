# Checks that the program needs libQuillmere by name and that the loader
# finds it without LD_LIBRARY_PATH. Run with -DPROGRAM=<Kestramark>.
set(ENV{LD_LIBRARY_PATH} "")
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd failed on ${PROGRAM}")
endif()
if(NOT listing MATCHES "libQuillmere\\.so\\.1 => /[^\n]*libQuillmere\\.so\\.1")
    message(FATAL_ERROR "the program does not find libQuillmere.so.1:\n${listing}")
endif()
