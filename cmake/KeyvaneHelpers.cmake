# Adds every immediate subfolder of the current folder that has a
# CMakeLists.txt, so that a new module needs no edit of a shared list.
function(kv_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# kv_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [WAITS] [BRIEF]
#              [COST c] [PROPERTIES more test properties])
# One executable, one CTest test per GoogleTest case (each in its own
# process, so firmware globals start fresh in every test).
#
# Each case holds one of the "cores" that `make test` hands CTest (a
# resource spec with as many slots as build jobs), so cases that compute
# never outnumber the cores. WAITS marks a program whose cases spend their
# time waiting on the wall clock (real peers, timeouts): they take no core,
# and run beside the rest. BRIEF marks a program whose cases take a few
# milliseconds each: they hold a "brief" slot (as many as cores) instead of
# a core. Holding cores, the thousand of them ran one per core with the
# cores idle between them while CTest started the next; now they run beside
# the cases that compute and fill those gaps. COST starts long cases early.
function(kv_add_gtest name)
    cmake_parse_arguments(ARG "WAITS;BRIEF" "COST" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    # GoogleTest's headers, compiled once for every test program: parsing
    # them took longer than most of the tests' own sources. The compiler
    # takes the precompiled form only where the flags that define macros
    # agree, hence -pthread for all (GoogleTest links with it anyway).
    if(NOT TARGET kv_gtest_headers)
        file(WRITE ${CMAKE_BINARY_DIR}/kv_gtest_headers.cpp "")
        add_library(kv_gtest_headers OBJECT ${CMAKE_BINARY_DIR}/kv_gtest_headers.cpp)
        target_link_libraries(kv_gtest_headers PRIVATE GTest::gtest GTest::gmock)
        target_compile_options(kv_gtest_headers PRIVATE -pthread)
        target_precompile_headers(kv_gtest_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    # GCC 12 forgets that the standard library's code restored from the
    # precompiled form comes from system headers, and warns about its own
    # string concatenations and vector copies (false positives it keeps
    # quiet about without).
    target_compile_options(${name} PRIVATE -pthread
                           $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow -Wno-stringop-overread>)
    target_precompile_headers(${name} REUSE_FROM kv_gtest_headers)
    # Every case is a process of its own, and resolving the shared C++
    # runtime's symbols was a third of a start; linked in, it costs nothing.
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    set(properties)
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(ARG_BRIEF)
        list(APPEND properties RESOURCE_GROUPS "brief:1")
    elseif(NOT ARG_WAITS)
        list(APPEND properties RESOURCE_GROUPS "cores:1")
    endif()
    # Cases that compute run at a lower priority than those that wait
    # (tests/support/give_way.cpp), which then get a core when they wake.
    if(NOT ARG_WAITS)
        if(NOT TARGET kv_give_way)
            add_library(kv_give_way OBJECT ${CMAKE_SOURCE_DIR}/tests/support/give_way.cpp)
        endif()
        target_link_libraries(${name} PRIVATE kv_give_way)
    endif()
    if(ARG_COST)
        list(APPEND properties COST ${ARG_COST})
    endif()
    list(APPEND properties ENVIRONMENT "KEYVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${ARG_PROPERTIES})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()

# How long each fuzz target runs in `make test`, from its corpus: a
# regression run of every input found so far and a short search, done
# before the longest tests are; a longer campaign sets more.
set(KV_FUZZ_SECONDS 10 CACHE STRING "Wall time of each bounded fuzz run in the test suite, in seconds")
# Idle-class runs may wait for the whole rest of the suite on a small machine.
math(EXPR KV_FUZZ_TIMEOUT "${KV_FUZZ_SECONDS} + 600")

# kv_fuzz_clang(VAR): sets VAR to a clang++ that builds libFuzzer targets
# with AddressSanitizer and UndefinedBehaviorSanitizer (the rest of the tree
# may use another compiler), or to "" when the machine has none. Fuzz
# targets are built from their sources with it, outside the CMake targets.
function(kv_fuzz_clang var)
    if(NOT DEFINED KV_FUZZ_CLANG_OK)
        find_program(KV_FUZZ_CLANGXX NAMES clang++ clang++-14)
        set(ok FALSE)
        if(KV_FUZZ_CLANGXX)
            set(probe ${CMAKE_BINARY_DIR}/fuzz_probe.cpp)
            file(WRITE ${probe}
                "#include <cstdint>\n#include <cstddef>\n"
                "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
            execute_process(
                COMMAND ${KV_FUZZ_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}
                        -o ${CMAKE_BINARY_DIR}/fuzz_probe
                RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
            if(probe_result EQUAL 0)
                set(ok TRUE)
            endif()
        endif()
        set(KV_FUZZ_CLANG_OK ${ok} CACHE INTERNAL "clang++ builds libFuzzer targets")
    endif()
    if(KV_FUZZ_CLANG_OK)
        set(${var} ${KV_FUZZ_CLANGXX} PARENT_SCOPE)
    else()
        set(${var} "" PARENT_SCOPE)
    endif()
endfunction()

# kv_fuzz_test(NAME FUZZER SEEDS MAX_LEN): the suite's bounded run of a fuzz
# target (tests/run_fuzz.sh) from SEEDS, inputs of up to MAX_LEN bytes, with
# what it finds kept in the build tree. It starts first, holds none of the
# cores and takes what the other tests leave idle.
function(kv_fuzz_test name fuzzer seeds max_len)
    add_test(NAME ${name}
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/run_fuzz.sh ${fuzzer} ${seeds} ${CMAKE_CURRENT_BINARY_DIR}/corpus
                     ${KV_FUZZ_SECONDS} ${max_len})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${KV_FUZZ_TIMEOUT} COST 50)
endfunction()

# kv_lwip_fuzz_target(NAME SOURCES ... HEADERS ... WHAT text MAX_LEN bytes):
# a libFuzzer target over firmware that runs on the panel's lwIP, built with
# clang (the rest of the tree may use another compiler), one object per
# source so that lwIP stays C. Its test (kv_fuzz_test) runs from the corpus
# committed beside the CMakeLists.txt. Without a clang that has libFuzzer
# the target is left out, and the configure step says so.
function(kv_lwip_fuzz_target name)
    cmake_parse_arguments(ARG "" "WHAT;MAX_LEN" "SOURCES;HEADERS" ${ARGN})
    find_program(KV_LWIP_FUZZ_CLANG NAMES clang clang-14)
    kv_fuzz_clang(clangxx)
    if(NOT KV_LWIP_FUZZ_CLANG OR NOT clangxx)
        message(STATUS "${ARG_WHAT} fuzzing: no clang with libFuzzer; ${name} is not built")
        return()
    endif()

    get_target_property(lwip_sources lwip SOURCES)
    set(S ${CMAKE_SOURCE_DIR})
    set(flags -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -DKEYVANE_HOST=1 -I${S} -I${KEYVANE_LWIP_DIR}/src/include -I${S}/net)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${ARG_HEADERS})

    set(objects)
    foreach(source IN LISTS lwip_sources ARG_SOURCES)
        get_filename_component(stem ${source} NAME_WE)
        get_filename_component(parent ${source} DIRECTORY)
        get_filename_component(parent ${parent} NAME)
        set(object ${CMAKE_CURRENT_BINARY_DIR}/obj/${parent}_${stem}.o)
        if(source MATCHES "\\.c$")
            set(compile ${KV_LWIP_FUZZ_CLANG} -std=c11 ${flags})
        else()
            set(compile ${clangxx} -std=c++20 ${flags})
        endif()
        add_custom_command(
            OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/obj
            COMMAND ${compile} -c ${source} -o ${object}
            DEPENDS ${source} ${headers}
            VERBATIM)
        list(APPEND objects ${object})
    endforeach()

    set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${name}er)
    add_custom_command(
        OUTPUT ${fuzzer}
        COMMAND ${clangxx} -fsanitize=fuzzer,address,undefined ${objects} -o ${fuzzer}
        DEPENDS ${objects}
        COMMENT "Linking ${name} with clang"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${fuzzer})

    kv_fuzz_test(${name} ${fuzzer} ${CMAKE_CURRENT_SOURCE_DIR}/corpus ${ARG_MAX_LEN})
endfunction()

# kv_optimised_across_files(TARGET ...): the simulator's time goes to the
# register access path, which runs from the firmware's drivers through the
# core and the bus into the models: these programs are optimised across
# those files (link-time optimisation at -O3). The libraries keep their
# ordinary code beside it, so that every other program links them as they
# are. Only the optimised host build takes part; the sanitizer and target
# builds stay as they are.
function(kv_optimised_across_files)
    if(KEYVANE_TARGET OR NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        return()
    endif()
    foreach(lib keyvane_fw keyvane_simlib)
        get_target_property(done ${lib} KV_ACROSS_FILES)
        if(NOT done)
            target_compile_options(${lib} PRIVATE -O3 -flto=auto -ffat-lto-objects)
            set_target_properties(${lib} PROPERTIES KV_ACROSS_FILES ON)
        endif()
    endforeach()
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE -O3 -flto=auto)
        target_link_options(${target} PRIVATE -O3 -flto=auto)
    endforeach()
endfunction()
