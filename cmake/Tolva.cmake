# Helpers that every folder's CMakeLists.txt uses, in the manner of Qt Creator's add_qtc_*:
# a target states its own sources and links in one call, and a test says whether it starts
# the stand-in server.

# tolva_add_library(NAME SOURCES ... [DEPENDS ...] [PUBLIC_DEPENDS ...])
# A static library whose headers are included as "folder/Unit.h" from src/.
function(tolva_add_library name)
    cmake_parse_arguments(arg "" "" "SOURCES;DEPENDS;PUBLIC_DEPENDS" ${ARGN})
    add_library(${name} STATIC ${arg_SOURCES})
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

# tolva_add_test(NAME SOURCES ... [DEPENDS ...] [NEEDS program ...] [SERVER] [LABELS ...]
#                [ARGS ...] [ENV VAR=value ...])
# One GoogleTest program, registered as FOLDER.NAME (ctest -R '^core\.' runs a folder).
# A test is labelled with its folder, so that "ctest -L core" is the fast slice of units.
# SERVER: the test starts tolva-server: it depends on it and is labelled "e2e" instead of
# its folder, so that "ctest -L e2e" runs every test that starts a server, and no other
# label does.
# NEEDS: other programs or generated files the test reads or starts (the client program,
# the resource pack, the shipped skins).
# ARGS: the program's arguments; ENV: variables beside the offscreen platform.
function(tolva_add_test name)
    cmake_parse_arguments(arg "SERVER" "" "SOURCES;DEPENDS;NEEDS;LABELS;ARGS;ENV" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_DEPENDS})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(needs ${arg_NEEDS})
    if(arg_SERVER)
        set(labels e2e ${arg_LABELS})
        list(APPEND needs tolva-server)
    else()
        set(labels ${folder} ${arg_LABELS})
    endif()
    if(needs)
        add_dependencies(${name} ${needs})
    endif()
    # Further runs of the program (tolva_add_test_run) keep its labels and environment.
    set_target_properties(${name} PROPERTIES TOLVA_TEST_LABELS "${labels}"
        TOLVA_TEST_ENV "${arg_ENV}")
    add_test(NAME ${folder}.${name} COMMAND ${name} ${arg_ARGS})
    set_tests_properties(${folder}.${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${arg_ENV}")
endfunction()

# tolva_add_test_run(NAME SUFFIX [XVFB] [SCALE n] [ARGS ...])
# Another run of the test program NAME, registered as FOLDER.NAME.SUFFIX with the first
# run's labels and environment. XVFB runs it on a bare X server (no window manager, one
# 1280x1024 screen), where focus, activation and moves are real; SCALE on a screen of n
# times the pixels; ARGS such as a --gtest_filter choose what it runs.
function(tolva_add_test_run name suffix)
    cmake_parse_arguments(arg "XVFB" "SCALE" "ARGS" ${ARGN})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    get_target_property(labels ${name} TOLVA_TEST_LABELS)
    get_target_property(env ${name} TOLVA_TEST_ENV)
    if(arg_XVFB)
        set(command xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
        set(platform xcb)
    else()
        set(command ${name})
        set(platform offscreen)
    endif()
    if(arg_SCALE)
        list(APPEND env QT_SCALE_FACTOR=${arg_SCALE})
    endif()
    add_test(NAME ${folder}.${name}.${suffix} COMMAND ${command} ${arg_ARGS})
    set_tests_properties(${folder}.${name}.${suffix} PROPERTIES LABELS "${labels}"
        TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=${platform};${env}")
endfunction()

# Precompiled headers for the targets whose sources parse the large Qt widget headers (the
# toolkit, the conversation view and their tests). tolva_precompile(target HEADERS ...) gives
# a target its own; tolva_precompile(target FROM other) reuses another target's, which must
# be compiled with the same flags (the tests of one folder are).
option(TOLVA_PCH "Precompile the Qt widget headers of the window libraries and their tests" ON)
function(tolva_precompile target)
    cmake_parse_arguments(arg "" "FROM" "HEADERS" ${ARGN})
    if(NOT TOLVA_PCH)
        return()
    endif()
    if(arg_FROM)
        target_precompile_headers(${target} REUSE_FROM ${arg_FROM})
    else()
        target_precompile_headers(${target} PRIVATE ${arg_HEADERS})
    endif()
endfunction()

# The headers nearly every source of the window libraries includes.
set(TOLVA_WIDGET_HEADERS
    <QWidget> <QApplication> <QPainter> <QImage> <QKeyEvent> <QMouseEvent> <QAccessible>
    <QScreen> <QString> <QStringList> <QList> <functional> <memory> <vector> <algorithm>)
