#!/usr/bin/env bash
# The include check itself: on a tree of one planted file each, it fails for every direction
# the layering forbids and passes for the ones it allows.
# usage: check_includes_catches.sh CHECK_SCRIPT QTWIDGETS_INCLUDE_DIR
set -uo pipefail
check=$1
widgets_dir=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# file in src/ | the include line | expected: fail or pass
cases=(
    'core/Planted.cpp|#include "directory/Contacts.h"|fail'
    'core/GlobalClient.cpp|#include "peer/FileTrans.h"|pass'
    'directory/Planted.cpp|#include "messaging/Chat.h"|fail'
    'messaging/Planted.cpp|#include "peer/FileTrans.h"|fail'
    'peer/Planted.cpp|#include "messaging/Chat.h"|pass'
    'peer/Planted.cpp|#include "UI/Edit.h"|fail'
    'sql/Planted.cpp|#include <QWidget>|fail'
    'core/Planted.cpp|#include <QtWidgets/QLabel>|fail'
    'UI/Planted.cpp|#include "messaging/Chat.h"|fail'
    'UI/Planted.cpp|#include "chatview/ChatBox.h"|fail'
    'UI/Planted.cpp|#include "core/Common.h"|pass'
    'UI/Planted.cpp|#include "core/GlobalClient.h"|fail'
    'chatview/Planted.cpp|#include "chatwindows/ChatFrm.h"|fail'
    'listviews/Planted.cpp|#include "shell/MainFrm.h"|fail'
    'listviews/Planted.cpp|#include "UI/ZoneView.h"|pass'
    'chatwindows/Planted.cpp|#include "groupchat/GroupChatFrm.h"|fail'
    'dialogs/Planted.cpp|#include "conversations/MsgMngFrm.h"|fail'
    'dialogs/Planted.cpp|#include "dialogwizard/DialogWizard.h"|pass'
    'dialogs/Planted.cpp|#include "shell/ProgramStart.h"|fail'
    'dialogwizard/Planted.cpp|#include "UI/Edit.h"|pass'
    'dialogwizard/Planted.cpp|#include "dialogs/ConfigFrm.h"|fail'
    'dialogwizard/Planted.cpp|#include "shell/MainFrm.h"|fail'
    'UI/Planted.cpp|#include "dialogwizard/DialogWizard.h"|fail'
    'groupchat/Planted.cpp|#include "shell/MainFrm.h"|fail'
    'groupchat/Planted.cpp|#include "dialogwizard/ProgramPages.h"|pass'
    'groupchat/Planted.cpp|#include "chatwindows/ChatLayout.h"|pass'
    'groupchat/Planted.cpp|#include "conversations/SMSChatFrm.h"|fail'
    'dialogs/Planted.cpp|#include "chatwindows/ChatFrm.h"|fail'
    'conversations/Planted.cpp|#include "chatview/ChatBox.h"|pass'
)

status=0
for case in "${cases[@]}"; do
    IFS='|' read -r file line expected <<<"$case"
    rm -rf "$tree/src"
    mkdir -p "$tree/src/$(dirname "$file")"
    echo "$line" >"$tree/src/$file"
    if "$check" "$tree" "$widgets_dir" 2>/dev/null; then got=pass; else got=fail; fi
    if [[ $got != "$expected" ]]; then
        echo "check_includes_catches: src/$file with $line: expected $expected, got $got" >&2
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "the include check catches each forbidden direction (${#cases[@]} cases)"
exit $status
