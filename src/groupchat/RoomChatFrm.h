// The room window's unit: the window of one room and the routines the dialog wizard
// forwards to (find, open, close, close all).
#pragma once

#include "groupchat/TeamChatFrm.h"

class TfrmRoomChat : public TfrmTeamChat {
public:
    explicit TfrmRoomChat(QWidget *AParent = nullptr)
        : TfrmTeamChat(TTeamChatKind::Room(), AParent)
    {
    }
    qint32 RoomId() const { return TeamId(); }
};

TfrmRoomChat *FindRoomChatForm(qint32 ARoomId);
void OpenRoomChatForm(qint32 ARoomId);
void CloseRoomChatForm(qint32 ARoomId);
void CloseAllRoomChatForms();
// Every open room window, in opening order.
QList<TfrmRoomChat *> RoomChatForms();
