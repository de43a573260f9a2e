#!/usr/bin/env bash
# Fails when an #include points the wrong way between the folders of src/:
#  - a core file includes directory/, messaging/ or peer/ (only the knot files below may:
#    the session object and its handlers own the managers of those folders);
#  - a directory file includes messaging/ or peer/ (subsystem 2 sits below 3 and 4);
#  - a folder below src/UI includes a QtWidgets header or a header of src/UI or above;
#  - the toolkit (src/UI) includes a window library or the program (src/chatview and the
#    folders of the windows), which stand above it;
#  - the roster lists include the shell, which wires them to its windows.
# usage: check_includes.sh SOURCE_DIR QTWIDGETS_INCLUDE_DIR
set -euo pipefail
src=$1/src
widgets_dir=$2

knots=(
    core/GlobalClient.cpp     # the session: creates and owns every manager
    core/CoreServerEvents.cpp # the session's handlers of server pushes
    core/FaceDownloads.cpp    # the session's face downloads, stored into every manager
)
below_ui=(platform sql core directory messaging peer)
# The folders above the toolkit: the window libraries and the program.
above_ui='chatview|listviews|shell|chatwindows|groupchat|conversations|dialogs'

status=0
cd "$src"
for file in core/*.h core/*.cpp; do
    for knot in "${knots[@]}"; do
        [[ $file == "$knot" ]] && continue 2
    done
    if grep -nE '^\s*#\s*include\s*"(directory|messaging|peer)/' "$file"; then
        echo "check_includes: $file (core) includes an upper folder" >&2
        status=1
    fi
done

for file in directory/*.h directory/*.cpp; do
    if grep -nE '^\s*#\s*include\s*"(messaging|peer)/' "$file"; then
        echo "check_includes: $file (directory) includes an upper folder" >&2
        status=1
    fi
done

for folder in "${below_ui[@]}"; do
    [[ -d $folder ]] || continue
    while IFS= read -r hit; do
        echo "check_includes: $hit: a toolkit or window header below src/UI" >&2
        status=1
    done < <(grep -rnE "^\s*#\s*include\s*\"(UI|$above_ui)/" "$folder" || true)
done

# Every header QtWidgets installs, as <Name> or <QtWidgets/Name>.
widgets=$(ls "$widgets_dir" | grep -v '\.h$' | paste -sd'|')
for folder in "${below_ui[@]}"; do
    [[ -d $folder ]] || continue
    while IFS= read -r hit; do
        echo "check_includes: $hit: QtWidgets below src/UI" >&2
        status=1
    done < <(grep -rnE "^\s*#\s*include\s*<(QtWidgets(/[A-Za-z_.]+)?|($widgets))>" "$folder" \
        || true)
done
if [[ -d UI ]] && grep -rnE "^\s*#\s*include\s*\"($above_ui)/" UI; then
    echo "check_includes: UI includes a folder above it" >&2
    status=1
fi
if [[ -d listviews ]] && grep -rnE '^\s*#\s*include\s*"shell/' listviews; then
    echo "check_includes: the roster lists include the shell" >&2
    status=1
fi
exit $status
