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

# Precompiled headers: the heavy headers every file of a target group
# includes (Qt Widgets, GoogleTest and gMock), parsed once per group instead
# of once per file. Each group is compiled with one set of flags (libraries
# position-independent, test programs position-independent executables,
# the Qt groups with Qt's definitions), so one small target per group
# builds the header and every member reuses it. The headers are named as
# include lines, not as paths, so the header is the same text in every
# checkout and ccache shares it, and every object built on it, between
# checkouts. The Qt-free libraries get the standard headers alone; parsing
# them was about a third of those libraries' compile time.
option(KM_PCH "Use precompiled headers" ON)
set(KM_PCH_HEADERS_std
    <algorithm> <array> <cstdint> <filesystem> <functional> <map> <memory> <optional>
    <stdexcept> <string> <string_view> <vector>)
set(KM_PCH_HEADERS_lib ${KM_PCH_HEADERS_std})
set(KM_PCH_HEADERS_lib_qt ${KM_PCH_HEADERS_std}
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGroupBox> <QHBoxLayout> <QLabel>
    <QLineEdit> <QPushButton> <QRadioButton> <QTimer> <QVBoxLayout> <QWidget>)
set(KM_PCH_HEADERS_test ${KM_PCH_HEADERS_std} <gtest/gtest.h> <gmock/gmock.h>)
set(KM_PCH_HEADERS_test_qt ${KM_PCH_HEADERS_lib_qt} <gtest/gtest.h> <gmock/gmock.h> <QTest>)

# GCC 12 does not carry `#pragma GCC diagnostic` into a precompiled header
# (GCC 13 does). libstdc++ silences -Warray-bounds, -Wstringop-overflow and
# -Wstringop-overread inside bits/char_traits.h that way, for false reports
# on inlined string copies at -O2; built on the precompiled header, a file
# whose string concatenation trips them stops with such an error reported
# in char_traits.h. Those files are compiled without the precompiled header,
# with every warning still on; a file that starts to fail so joins the list.
set(KM_PCH_SKIP
    src/capture/SheetProcess.cpp
    src/model/exam/ExamStyleEditor.cpp
    src/platform/canvas/RtfSink.cpp
    src/reports/printed/AuditReport.cpp
    src/workspace/editor/ResponseInfoCheck.cpp)

# km_precompiled_header(<target> <group>)
# Gives <target> the precompiled header of <group> (lib, lib_qt, test,
# test_qt), making the group's own target the first time.
function(km_precompiled_header target group)
    if(NOT KM_PCH)
        return()
    endif()
    set(owner km_pch_${group})
    if(NOT TARGET ${owner})
        set(source ${PROJECT_BINARY_DIR}/pch/${owner}.cpp)
        if(group MATCHES "^test")
            file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
            add_executable(${owner} ${source})
        else()
            file(CONFIGURE OUTPUT ${source} CONTENT "namespace { [[maybe_unused]] int unused; }\n")
            add_library(${owner} STATIC ${source})
        endif()
        if(group MATCHES "^test")
            target_link_libraries(${owner} PRIVATE GTest::gmock)
        endif()
        if(group MATCHES "qt$")
            target_link_libraries(${owner} PRIVATE Qt6::Widgets)
        endif()
        if(group STREQUAL "test_qt")
            target_link_libraries(${owner} PRIVATE Qt6::Test)
        endif()
        target_precompile_headers(${owner} PRIVATE ${KM_PCH_HEADERS_${group}})
        if(group MATCHES "^test")
            km_test_compile_options(${owner})
        endif()
        target_compile_options(${owner} PRIVATE -pthread)
        km_compile_options(${owner})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        if(source IN_LIST KM_PCH_SKIP)
            set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
    # Some libraries' compile flags (cairo's, pango's) bring -pthread, whose
    # _REENTRANT the standard headers test: every member and the header
    # itself get it, so the header fits them all.
    target_compile_options(${target} PRIVATE -pthread)
endfunction()

# km_test_compile_options(<target>)
# Test programs are compiled for debugging (-Og): at -O2 the optimiser's
# work on the test macros' expansions doubles their compile time, while the
# code under test keeps the libraries' own optimisation.
function(km_test_compile_options target)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
endfunction()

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
        km_precompiled_header(${name} lib_qt)
    else()
        km_precompiled_header(${name} lib)
    endif()
    km_compile_options(${name})
endfunction()

# km_test(<name> [QT] [PLATFORM] LINKS libs...)
# One GoogleTest executable from the folder's *Test.cpp files, registered
# with CTest. Qt tests get a main() that runs offscreen. PLATFORM tests
# link the foundation-free test support only.
function(km_test name)
    cmake_parse_arguments(ARG "QT;PLATFORM" "" "LINKS" ${ARGN})
    get_property(deferred DIRECTORY PROPERTY KM_LABELS_DEFERRED)
    if(NOT deferred)
        set_property(DIRECTORY PROPERTY KM_LABELS_DEFERRED ON)
        cmake_language(DEFER CALL km_label_folder_tests)
    endif()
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
    if(ARG_QT)
        km_precompiled_header(${name} test_qt)
    else()
        km_precompiled_header(${name} test)
    endif()
    km_test_compile_options(${name})
    km_compile_options(${name})
    km_test_label(label ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY KM_TESTS_${label} ${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${label})
endfunction()

# km_test_path(<test> <macro> <path>)
# Defines <macro> in <test> as <path> (a generator expression may name a
# built program) relative to the test program's folder; the test opens it
# through test::buildPath() (support/BuildPath.h). An absolute path would
# make each checkout's test objects differ and keep ccache from sharing them.
function(km_test_path test macro path)
    target_compile_definitions(${test} PRIVATE
        ${macro}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${test}>>")
endfunction()

# km_test_label(<variable> <folder>)
# The CTest label of the tests in <folder>, taken from where it sits under
# tests/: the reader drivers' tests are "readers", the windows' tests
# "forms", the program's "app", everything else "core". A new folder gets
# its label without an edit here.
set(KM_TEST_LABELS core forms app readers)
function(km_test_label variable folder)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/tests ${folder})
    if(path MATCHES "^capture/readers(/|$)")
        set(label readers)
    elseif(path MATCHES "(^|/)forms(/|$)")
        set(label forms)
    elseif(path MATCHES "^app(/|$)")
        set(label app)
    else()
        set(label core)
    endif()
    set(${variable} ${label} PARENT_SCOPE)
endfunction()

# km_label_folder_tests()
# Deferred to the end of a test folder by km_test: labels the tests the
# folder adds with add_test() (programs and scripts beside the GoogleTest
# executables) the way km_test labels its own, and lets the label's target
# build what they run.
function(km_label_folder_tests)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
        km_test_label(label ${CMAKE_CURRENT_SOURCE_DIR})
        set_tests_properties(${tests} PROPERTIES LABELS ${label})
        get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
        set_property(GLOBAL APPEND PROPERTY KM_TESTS_${label} ${targets})
    endif()
endfunction()

# km_label_targets()
# One target per label that builds that label's test programs and the
# program Kestramark, which some tests of every label start (km_tests_core,
# km_tests_forms, ...), so a run of one label builds little more than it
# runs.
function(km_label_targets)
    foreach(label IN LISTS KM_TEST_LABELS)
        get_property(targets GLOBAL PROPERTY KM_TESTS_${label})
        add_custom_target(km_tests_${label})
        if(targets)
            list(REMOVE_DUPLICATES targets)
            add_dependencies(km_tests_${label} ${targets})
        endif()
        if(TARGET Kestramark)
            add_dependencies(km_tests_${label} Kestramark)
        endif()
    endforeach()
endfunction()
