// The group window's unit: the window of one group and the routines the dialog wizard
// forwards to (find, open, close, close all).
#pragma once

#include "groupchat/TeamChatFrm.h"

class TfrmGroupChat : public TfrmTeamChat {
public:
    explicit TfrmGroupChat(QWidget *AParent = nullptr)
        : TfrmTeamChat(TTeamChatKind::Group(), AParent)
    {
    }
    qint32 GroupId() const { return TeamId(); }
};

TfrmGroupChat *FindGroupChatForm(qint32 AGroupId);
void OpenGroupChatForm(qint32 AGroupId);
void CloseGroupChatForm(qint32 AGroupId);
void CloseAllGroupChatForms();
// Every open group window, in opening order.
QList<TfrmGroupChat *> GroupChatForms();
