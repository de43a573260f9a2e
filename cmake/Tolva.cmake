# Helpers that every folder's CMakeLists.txt uses, in the manner of Qt Creator's add_qtc_*:
# a target states its own sources and links in one call, and a test says whether it starts
# the stand-in server.

# The libraries are shared: about 150 test programs link the same large libraries, and
# linking each of them statically wrote gigabytes of copies and most of the build's time.
# The fuzz build links its few targets statically, as libFuzzer's instrumentation expects.
if(TOLVA_FUZZ)
    set(TOLVA_LIBRARY_TYPE STATIC)
else()
    set(TOLVA_LIBRARY_TYPE SHARED)
endif()
# The install folders (GNUInstallDirs) for every folder. The installed program finds its
# libraries in lib/tolva beside its bin folder, and each library finds the others beside
# itself.
include(GNUInstallDirs)
set(TOLVA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tolva)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${TOLVA_INSTALL_LIBDIR}")

# tolva_add_library(NAME SOURCES ... [DEPENDS ...] [PUBLIC_DEPENDS ...])
# A library whose headers are included as "folder/Unit.h" from src/; it is installed with the
# program.
function(tolva_add_library name)
    cmake_parse_arguments(arg "" "" "SOURCES;DEPENDS;PUBLIC_DEPENDS" ${ARGN})
    add_library(${name} ${TOLVA_LIBRARY_TYPE} ${arg_SOURCES})
    if(TOLVA_LIBRARY_TYPE STREQUAL "SHARED")
        set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
        install(TARGETS ${name} LIBRARY DESTINATION ${TOLVA_INSTALL_LIBDIR})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC_DEPENDS} PRIVATE ${arg_DEPENDS})
endfunction()

# tolva_extend_library(NAME SOURCES ... [DEPENDS ...] [PUBLIC_DEPENDS ...])
# Adds a folder's sources and links to a library made in another folder (the folders of
# subsystems 1 to 4 build one library).
function(tolva_extend_library name)
    cmake_parse_arguments(arg "" "" "SOURCES;DEPENDS;PUBLIC_DEPENDS" ${ARGN})
    target_sources(${name} PRIVATE ${arg_SOURCES})
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC_DEPENDS} PRIVATE ${arg_DEPENDS})
endfunction()

# tolva_add_test(NAME SOURCES ... [DEPENDS ...] [NEEDS program ...] [SERVER] [XVFB | DESKTOP]
#                [LABELS ...] [ARGS ...] [ENV VAR=value ...])
# One GoogleTest program, registered as FOLDER.NAME (ctest -R '^core\.' runs a folder).
# A test is labelled with its folder, so that "ctest -L core" is the fast slice of units.
# SERVER: the test starts tolva-server: it depends on it and is labelled "e2e" as well as
# its folder, so that "ctest -L e2e" runs every test that starts a server and "ctest -L
# shell" every test of the shell.
# NEEDS: other programs or generated files the test reads or starts (the client program,
# the resource pack, the shipped skins).
# XVFB: it runs on a bare X server instead of the offscreen platform (see below); DESKTOP on
# an X server with a window manager.
# ARGS: the program's arguments; ENV: variables beside the platform's.
# SHARDS n: a long program runs as n processes side by side, FOLDER.NAME.part1 to partN, each
# taking every n-th case (GoogleTest's own sharding), so that a case added later is run
# without being listed anywhere and no one process holds the whole program's time.
function(tolva_add_test name)
    cmake_parse_arguments(arg "SERVER;XVFB;DESKTOP" "SHARDS"
        "SOURCES;DEPENDS;NEEDS;LABELS;ARGS;ENV" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_DEPENDS})
    tolva_test_program(${name})
    _tolva_moc_if_needed(${name} ${arg_SOURCES})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(needs ${arg_NEEDS})
    set(labels ${folder} ${arg_LABELS})
    if(arg_SERVER)
        list(PREPEND labels e2e)
        list(APPEND needs tolva-server)
    endif()
    if(needs)
        add_dependencies(${name} ${needs})
    endif()
    # Further runs of the program (tolva_add_test_run) keep its labels and environment.
    set_target_properties(${name} PROPERTIES TOLVA_TEST_LABELS "${labels}"
        TOLVA_TEST_ENV "${arg_ENV}")
    set(xvfb)
    if(arg_XVFB)
        set(xvfb XVFB)
    elseif(arg_DESKTOP)
        set(xvfb DESKTOP)
    endif()
    if(NOT arg_SHARDS)
        _tolva_register_run(${name} ${folder}.${name} ${xvfb} ARGS ${arg_ARGS})
        return()
    endif()
    math(EXPR last "${arg_SHARDS} - 1")
    foreach(index RANGE ${last})
        math(EXPR part "${index} + 1")
        _tolva_register_run(${name} ${folder}.${name}.part${part} ${xvfb} ARGS ${arg_ARGS}
            ENV GTEST_TOTAL_SHARDS=${arg_SHARDS} GTEST_SHARD_INDEX=${index})
    endforeach()
endfunction()

# tolva_test_code(TARGET): a test's own code, or that of a helper program a test starts,
# is compiled without optimisation, which halves its compile time; the libraries it tests
# keep the build type's flags. (Benchmarks and the test fixtures' library, whose copy loops
# are benchmarks' baselines, keep them too.)
function(tolva_test_code target)
    target_compile_options(${target} PRIVATE -O0)
endfunction()

# tolva_test_program(TARGET): a test program or a helper program a test starts: test code,
# with the folder's precompiled headers.
function(tolva_test_program target)
    tolva_test_code(${target})
    tolva_folder_precompile(${target})
endfunction()

# tolva_folder_precompile(TARGET): a test or a benchmark precompiles the TOLVA_FOLDER_HEADERS of
# its folder. The first program with a given list makes them, and every later one, in any
# folder, reuses them (the unit and end-to-end test folders share one list). The programs are
# compiled with the same flags, and a later one may define more Qt module macros than the
# first (it links more of Qt), which the precompiled headers do not read (-Winvalid-pch
# reports it if they do). QtTest's headers read the folder's own paths (QFINDTESTDATA), so a
# list with <QTest> is precompiled once per folder.
function(tolva_folder_precompile target)
    set(key "${TOLVA_FOLDER_HEADERS}")
    if("<QTest>" IN_LIST TOLVA_FOLDER_HEADERS)
        string(APPEND key ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    string(MD5 list "${key}")
    get_property(owner GLOBAL PROPERTY TOLVA_PCH_OWNER_${list})
    if(owner)
        tolva_precompile(${target} FROM ${owner})
    else()
        set_property(GLOBAL PROPERTY TOLVA_PCH_OWNER_${list} ${target})
        tolva_precompile(${target} HEADERS ${TOLVA_FOLDER_HEADERS})
    endif()
endfunction()

# A test runs moc only when one of its own sources declares a Q_OBJECT class.
function(_tolva_moc_if_needed target)
    foreach(source IN LISTS ARGN)
        get_filename_component(path ${source} ABSOLUTE)
        if(EXISTS ${path})
            file(STRINGS ${path} found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
            if(found)
                set_target_properties(${target} PROPERTIES AUTOMOC ON)
                return()
            endif()
        endif()
    endforeach()
endfunction()

# tolva_add_test_run(NAME SUFFIX [XVFB | DESKTOP] [SCREEN WxH] [SCALE n] [ARGS ...])
# Another run of the test program NAME, registered as FOLDER.NAME.SUFFIX with the first
# run's labels and environment. XVFB runs it on a bare X server (no window manager, one
# 1280x1024 screen, or SCREEN's size), where focus, activation and moves are real; DESKTOP
# on such a server managed by a window manager (openbox, through tolva-desktop), as on a
# person's desktop, where the manager decides activation, focus after a popup, maximising and
# placement: such runs carry the label "desktop" too. SCALE on a screen of n times the pixels;
# ARGS such as a --gtest_filter choose what it runs.
function(tolva_add_test_run name suffix)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    _tolva_register_run(${name} ${folder}.${name}.${suffix} ${ARGN})
endfunction()

function(_tolva_register_run name test)
    cmake_parse_arguments(arg "XVFB;DESKTOP" "SCALE;SCREEN" "ARGS;ENV" ${ARGN})
    get_target_property(labels ${name} TOLVA_TEST_LABELS)
    get_target_property(env ${name} TOLVA_TEST_ENV)
    list(APPEND env ${arg_ENV})
    if(NOT arg_SCREEN)
        set(arg_SCREEN 1280x1024)
    endif()
    if(arg_XVFB)
        set(command xvfb-run -a -s "-screen 0 ${arg_SCREEN}x24" $<TARGET_FILE:${name}>)
        set(platform xcb)
    elseif(arg_DESKTOP)
        set(command $<TARGET_FILE:tolva-desktop> --screen ${arg_SCREEN} --
            $<TARGET_FILE:${name}>)
        set(platform xcb)
        list(APPEND labels desktop)
        add_dependencies(${name} tolva-desktop)
    else()
        set(command ${name})
        set(platform offscreen)
    endif()
    if(arg_SCALE)
        list(APPEND env QT_SCALE_FACTOR=${arg_SCALE})
    endif()
    add_test(NAME ${test} COMMAND ${command} ${arg_ARGS})
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};${env}")
endfunction()

# Precompiled headers: parsing the Qt and standard headers that nearly every source includes
# took two thirds of each compile. tolva_precompile(target HEADERS ...) gives a target its
# own; tolva_precompile(target FROM other) reuses another target's, which must be compiled
# with the same flags (see tolva_folder_precompile).
option(TOLVA_PCH "Precompile the Qt and standard headers of the larger targets" ON)
function(tolva_precompile target)
    cmake_parse_arguments(arg "" "FROM" "HEADERS" ${ARGN})
    if(NOT TOLVA_PCH)
        return()
    endif()
    if(arg_FROM)
        # A compiler that refuses the other target's headers would parse them again in every
        # source, silently: that is a build fault.
        target_precompile_headers(${target} REUSE_FROM ${arg_FROM})
        target_compile_options(${target} PRIVATE -Werror=invalid-pch)
    else()
        target_precompile_headers(${target} PRIVATE ${arg_HEADERS})
    endif()
endfunction()

# The headers nearly every source of the client library, the server and the tests includes.
set(TOLVA_CORE_HEADERS
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject>
    <QString> <QStringList> <algorithm> <chrono> <deque> <functional> <future> <map> <memory>
    <mutex> <thread> <vector>)
# The headers nearly every source of the window libraries includes.
set(TOLVA_WIDGET_HEADERS
    <QWidget> <QApplication> <QPainter> <QImage> <QKeyEvent> <QMouseEvent> <QAccessible>
    <QScreen> <QString> <QStringList> <QList> <functional> <memory> <vector> <algorithm>)
# The tests' and benchmarks' (tolva_folder_precompile); a folder of window tests, and the
# benchmarks, set their own list before their programs.
set(TOLVA_FOLDER_HEADERS ${TOLVA_CORE_HEADERS} <gtest/gtest.h>)
