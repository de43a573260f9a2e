#include "groupchat/RoomChatFrm.h"

#include "chatwindows/ChatFormRegistry.h"

TfrmRoomChat *FindRoomChatForm(qint32 ARoomId)
{
    return static_cast<TfrmRoomChat *>(TeamChatForms(TTeamChatKind::Room()).Find(ARoomId));
}

void OpenRoomChatForm(qint32 ARoomId)
{
    OpenTeamChatForm(TTeamChatKind::Room(), ARoomId, [] { return new TfrmRoomChat(); });
}

void CloseRoomChatForm(qint32 ARoomId)
{
    CloseTeamChatForm(TTeamChatKind::Room(), ARoomId);
}

void CloseAllRoomChatForms()
{
    CloseAllTeamChatForms(TTeamChatKind::Room());
}

QList<TfrmRoomChat *> RoomChatForms()
{
    QList<TfrmRoomChat *> forms;
    for (TfrmTeamChat *form : TeamChatForms(TTeamChatKind::Room()).Forms())
        forms << static_cast<TfrmRoomChat *>(form);
    return forms;
}
