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

# tolva_add_test(NAME SOURCES ... [DEPENDS ...] [NEEDS program ...] [SERVER] [LABELS ...])
# One GoogleTest program, registered as FOLDER.NAME (ctest -R '^core\.' runs a folder).
# A test is labelled with its folder, so that "ctest -L core" is the fast slice of units.
# SERVER: the test starts tolva-server: it depends on it and is labelled "e2e" instead of
# its folder, so that "ctest -L e2e" runs every test that starts a server, and no other
# label does.
# NEEDS: other programs the test starts (the client program).
function(tolva_add_test name)
    cmake_parse_arguments(arg "SERVER" "" "SOURCES;DEPENDS;NEEDS;LABELS" ${ARGN})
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
    add_test(NAME ${folder}.${name} COMMAND ${name})
    set_tests_properties(${folder}.${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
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
