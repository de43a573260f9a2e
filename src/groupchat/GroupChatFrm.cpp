#include "groupchat/GroupChatFrm.h"

#include "chatwindows/ChatFormRegistry.h"

TfrmGroupChat *FindGroupChatForm(qint32 AGroupId)
{
    return static_cast<TfrmGroupChat *>(TeamChatForms(TTeamChatKind::Group()).Find(AGroupId));
}

void OpenGroupChatForm(qint32 AGroupId)
{
    OpenTeamChatForm(TTeamChatKind::Group(), AGroupId, [] { return new TfrmGroupChat(); });
}

void CloseGroupChatForm(qint32 AGroupId)
{
    CloseTeamChatForm(TTeamChatKind::Group(), AGroupId);
}

void CloseAllGroupChatForms()
{
    CloseAllTeamChatForms(TTeamChatKind::Group());
}

QList<TfrmGroupChat *> GroupChatForms()
{
    QList<TfrmGroupChat *> forms;
    for (TfrmTeamChat *form : TeamChatForms(TTeamChatKind::Group()).Forms())
        forms << static_cast<TfrmGroupChat *>(form);
    return forms;
}
