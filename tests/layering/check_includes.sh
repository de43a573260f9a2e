#!/usr/bin/env bash
# Fails when an #include points the wrong way between the folders of src/. The folders stand
# in this order, each including only folders below it:
#   platform, sql, core < directory < messaging < peer   (one library, tolva_client)
#   < UI (the toolkit: core and platform only)
#   < dialogwizard (the dialog wizard and the program-wide pages: the toolkit below it only)
#   < chatview, listviews (what windows show)
#   < chatwindows, groupchat, conversations, dialogs (the window libraries; they reach one
#     another only through the dialog wizard, except that the other conversation windows
#     build on what chatwindows holds for every conversation kind)
#   < shell (the program start; no window library includes it)
# and nothing below src/UI includes a QtWidgets header.
# usage: check_includes.sh SOURCE_DIR QTWIDGETS_INCLUDE_DIR
set -euo pipefail
src=$1/src
widgets_dir=$2

# The session object and its handlers own the managers of the folders above core.
knots=(
    core/GlobalClient.cpp     # the session: creates and owns every manager
    core/CoreServerEvents.cpp # the session's handlers of server pushes
    core/FaceDownloads.cpp    # the session's face downloads, stored into every manager
)
windows=(chatwindows groupchat conversations dialogs)
windows_re=$(IFS='|'; echo "${windows[*]}")
toolkit_up="UI|chatview|listviews|$windows_re|shell"

# One rule a line: the folder, the folders it must not include, and why.
rules=(
    "core|directory|messaging|peer|$toolkit_up|the session's managers are reached through the knot files only"
    "directory|messaging|peer|$toolkit_up|subsystem 2 sits below 3 and 4"
    "messaging|peer|$toolkit_up|messaging sits below the peer-to-peer transfers"
    "peer|$toolkit_up|a folder below src/UI includes a toolkit or window header"
    "platform|$toolkit_up|a folder below src/UI includes a toolkit or window header"
    "sql|$toolkit_up|a folder below src/UI includes a toolkit or window header"
    "UI|directory|messaging|peer|dialogwizard|chatview|listviews|$windows_re|shell|the toolkit needs only core and platform"
    "dialogwizard|directory|messaging|peer|chatview|listviews|$windows_re|shell|the wizard stands below every window library"
    "chatview|$windows_re|shell|what windows show stands below the windows"
    "listviews|$windows_re|shell|what windows show stands below the windows"
)

status=0
cd "$src"

is_knot() {
    local knot
    for knot in "${knots[@]}"; do
        [[ $1 == "$knot" ]] && return 0
    done
    return 1
}

for rule in "${rules[@]}"; do
    folder=${rule%%|*}
    rest=${rule#*|}
    why=${rest##*|}
    forbidden=${rest%|*}
    [[ -d $folder ]] || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        is_knot "$file" && continue
        echo "check_includes: $hit: $why" >&2
        status=1
    done < <(grep -rnE "^\s*#\s*include\s*\"($forbidden)/" "$folder" || true)
done

# A window library includes another only through the dialog wizard, and nothing of the
# program start above it.
for folder in "${windows[@]}"; do
    [[ -d $folder ]] || continue
    others=$(printf '%s\n' "${windows[@]}" | grep -vx "$folder" | paste -sd'|')
    # The group, room and special conversation windows build on the chat windows' shared
    # units.
    if [[ $folder == groupchat || $folder == conversations ]]; then
        others=$(printf '%s\n' "${windows[@]}" | grep -vxE "$folder|chatwindows" | paste -sd'|')
    fi
    while IFS= read -r hit; do
        echo "check_includes: $hit: window libraries reach each other through the dialog wizard" >&2
        status=1
    done < <(grep -rnE "^\s*#\s*include\s*\"($others)/" "$folder" || true)
    while IFS= read -r hit; do
        echo "check_includes: $hit: window libraries do not reach up to the program start (the wizard lives in dialogwizard/)" >&2
        status=1
    done < <(grep -rnE '^\s*#\s*include\s*"shell/' "$folder" || true)
done

# The toolkit needs the core below the session: what it takes of the session (the program's
# folders, the user's theme step) reaches it through core's small headers or a setter.
while IFS= read -r hit; do
    echo "check_includes: $hit: the toolkit does not include the session object" >&2
    status=1
done < <(grep -rnE '^\s*#\s*include\s*"core/GlobalClient\.h"' UI || true)

# Every header QtWidgets installs, as <Name> or <QtWidgets/Name>.
widgets=$(ls "$widgets_dir" | grep -v '\.h$' | paste -sd'|')
for folder in platform sql core directory messaging peer; do
    [[ -d $folder ]] || continue
    while IFS= read -r hit; do
        echo "check_includes: $hit: QtWidgets below src/UI" >&2
        status=1
    done < <(grep -rnE "^\s*#\s*include\s*<(QtWidgets(/[A-Za-z_.]+)?|($widgets))>" "$folder" \
        || true)
done
exit $status
