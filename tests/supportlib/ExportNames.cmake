# Checks that the library's dynamic symbol table defines exactly its exports.
# Run with -DNM=<nm> -DLIBRARY=<libQuillmere.so>.
set(expected " SetSplashCopyright" CheckForUpdates GetErrorDescription GetLastError GetVersionText HideSplashAbout
    SetAppName SetAppVersion SetResourceLibrary SetSplashBeta SetSplashButtonCallback SetSplashCredits
    SetSplashImageResource SetSplashModules SetSplashVersion SetUpdateAppCode SetUpdateCallback SetUpdateVersion
    SetVendor ShowLicenseAgreement ShowSplashAbout)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
    # "<address> <type> <name>": the name starts after the second blank.
    if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
        list(APPEND found "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exports differ:\n found:    ${found}\n expected: ${expected}")
endif()
message(STATUS "exactly the expected exports")
