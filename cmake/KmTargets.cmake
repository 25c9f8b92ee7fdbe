# Helpers that give every library and test executable the same shape:
# sources are the folder's own files, includes are rooted at src/, and the
# warning set is the one the project compiles with everywhere.

set(KM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual)
# GCC 12 at -O3 (the Release build) reports -Wrestrict on ordinary string
# concatenation inside libstdc++ (a known false positive fixed in GCC 13);
# it fires in many places that are correct, so it is off for that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND KM_WARNINGS -Wno-restrict)
endif()

function(km_compile_options target)
    target_compile_options(${target} PRIVATE ${KM_WARNINGS})
    if(KM_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(KM_ASAN)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# km_library(<name> [QT] [PUBLIC libs...] [PRIVATE libs...])
# Builds the static library of the calling folder from its .cpp files.
# Only forms libraries pass QT; a Qt-free library gets no Qt include path.
function(km_library name)
    cmake_parse_arguments(ARG "QT" "" "PUBLIC;PRIVATE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        # A folder whose code has not arrived yet still names its target, so
        # the libraries above it link; it only carries its dependencies.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
        if(ARG_QT)
            target_link_libraries(${name} INTERFACE Qt6::Widgets)
        endif()
        return()
    endif()
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PUBLIC Qt6::Widgets)
    endif()
    km_compile_options(${name})
endfunction()

# km_test(<name> [QT] [PLATFORM] LINKS libs...)
# One GoogleTest executable from the folder's *Test.cpp files, registered
# with CTest. Qt tests get a main() that runs offscreen. PLATFORM tests
# link the foundation-free test support only.
function(km_test name)
    cmake_parse_arguments(ARG "QT;PLATFORM" "" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE ${ARG_LINKS} km_test_support_qt Qt6::Test GTest::gmock)
    else()
        set(support km_test_support)
        if(ARG_PLATFORM)
            set(support km_test_support_platform)
        endif()
        target_link_libraries(${name} PRIVATE ${ARG_LINKS} ${support} GTest::gmock GTest::gtest_main)
    endif()
    km_compile_options(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
