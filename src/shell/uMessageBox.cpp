#include "shell/uMessageBox.h"

#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "messaging/MessagingNotices.h"
#include "shell/MessageBoxHintFrm.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("uMessageBox", AText);
}

// The user, group or room an item comes from; 0 for the kinds that are one item each.
qint32 SourceId(const TMsgBoxItem &AItem)
{
    switch (AItem.FItemType) {
    case mbitChatMsg:
        return static_cast<const TMsgBoxItem_ChatMsg &>(AItem).FSender_UserId;
    case mbitGroupChatMsg:
        return static_cast<const TMsgBoxItem_GroupChatMsg &>(AItem).FGroupId;
    case mbitRoomChatMsg:
        return static_cast<const TMsgBoxItem_RoomChatMsg &>(AItem).FRoomId;
    default:
        return 0;
    }
}

bool IsMessageKind(TMsgBoxItemType AKind)
{
    return AKind == mbitChatMsg || AKind == mbitGroupChatMsg || AKind == mbitRoomChatMsg;
}

// What an entry of a request, an answer or a system item opens with.
void CopyDialogArguments(const TMsgBoxItem &AItem, TMessageBoxItem &AEntry)
{
    switch (AItem.FItemType) {
    case mbitJoinRequest: {
        const auto &item = static_cast<const TMsgBoxItem_JoinRequest &>(AItem);
        AEntry.FUserId = item.FSender;
        AEntry.FContent = item.FContent;
        break;
    }
    case mbitJoinResponse: {
        const auto &item = static_cast<const TMsgBoxItem_JoinResponse &>(AItem);
        AEntry.FUserId = item.FSender;
        AEntry.FContent = item.FContent;
        AEntry.FAgree = item.FAgree;
        break;
    }
    case mbitJoinGroupRequest: {
        const auto &item = static_cast<const TMsgBoxItem_JoinGroupRequest &>(AItem);
        AEntry.FTeamId = item.FGroupId;
        AEntry.FUserId = item.FSender;
        AEntry.FContent = item.FContent;
        break;
    }
    case mbitJoinGroupResponse: {
        const auto &item = static_cast<const TMsgBoxItem_JoinGroupResponse &>(AItem);
        AEntry.FTeamId = item.FGroupId;
        AEntry.FUserId = item.FSender;
        AEntry.FContent = item.FContent;
        AEntry.FAgree = item.FAgree;
        break;
    }
    case mbitJoinRoomRequest: {
        const auto &item = static_cast<const TMsgBoxItem_JoinRoomRequest &>(AItem);
        AEntry.FTeamId = item.FRoomId;
        AEntry.FUserId = item.FSender;
        AEntry.FContent = item.FContent;
        break;
    }
    case mbitJoinRoomResponse: {
        const auto &item = static_cast<const TMsgBoxItem_JoinRoomResponse &>(AItem);
        AEntry.FTeamId = item.FRoomId;
        AEntry.FUserId = item.FSender;
        AEntry.FContent = item.FContent;
        AEntry.FAgree = item.FAgree;
        break;
    }
    case mbitChatMsg:
        AEntry.FUserId = SourceId(AItem);
        break;
    case mbitGroupChatMsg:
    case mbitRoomChatMsg:
        AEntry.FTeamId = SourceId(AItem);
        break;
    case mbitSystem:
        break;
    }
}

TMsgBoxItemList *BoxItems()
{
    TMsgBoxManager *box = GlobalClient ? GlobalClient->MsgBoxManager() : nullptr;
    return box ? &box->Items() : nullptr;
}

} // namespace

QString GetMsgBoxItemCaption(const TMsgBoxItem &AItem)
{
    switch (AItem.FItemType) {
    case mbitChatMsg: {
        const auto &item = static_cast<const TMsgBoxItem_ChatMsg &>(AItem);
        return DisplayText(item.FSender_NickName) + u'(' + QString::number(item.FSender_UserId)
               + u')';
    }
    case mbitGroupChatMsg: {
        const auto &item = static_cast<const TMsgBoxItem_GroupChatMsg &>(AItem);
        return DisplayText(item.FGroupName) + u'(' + QString::number(item.FGroupId) + u')';
    }
    case mbitRoomChatMsg: {
        const auto &item = static_cast<const TMsgBoxItem_RoomChatMsg &>(AItem);
        return DisplayText(item.FRoomName) + u'(' + QString::number(item.FRoomId) + u')';
    }
    case mbitSystem:
        return Tr("系统消息");
    default:
        return Tr("验证消息");
    }
}

TDateTime GetMsgBoxItemDateTime(const TMsgBoxItem &AItem)
{
    switch (AItem.FItemType) {
    case mbitChatMsg:
        return static_cast<const TMsgBoxItem_ChatMsg &>(AItem).FSendTime;
    case mbitGroupChatMsg:
    case mbitRoomChatMsg:
        return static_cast<const TMsgBoxItem_TeamChatMsg &>(AItem).FSendTime;
    default:
        return Now();
    }
}

// ---- Entries ----------------------------------------------------------------------------

bool TMessageBoxItem::IsSameSource(const TMsgBoxItem &AItem) const
{
    if (AItem.FItemType != FItemType)
        return false;
    if (IsMessageKind(FItemType))
        return SourceId(AItem) == (FItemType == mbitChatMsg ? FUserId : FTeamId);
    return &AItem == FFirstMessage;
}

void TMessageBoxItem::AddNewMessage(const TMsgBoxItem &AItem)
{
    if (!FMessageList.emplace(&AItem, AItem.FItemType).second)
        return;
    if (!FHasNewMessage) {
        FHasNewMessage = true;
        FLastNewMessageDateTime = GetMsgBoxItemDateTime(AItem);
    }
    ++FNewMessageCount;
}

void TMessageBoxItem::IgnoreNewMessage()
{
    FHasNewMessage = false;
    FNewMessageCount = 0;
}

void TMessageBoxItem::SyncMessageList(const TMsgBoxItemKinds &AItems)
{
    std::erase_if(FMessageList, [&](const auto &AListed) {
        const auto found = AItems.find(AListed.first);
        return found == AItems.end() || found->second != AListed.second;
    });
    if (FFirstMessage && FMessageList.empty())
        FFirstMessage = nullptr;
}

void TMessageBoxList::AddNewMessage(const TMsgBoxItem &AItem)
{
    for (const auto &entry : FItems) {
        if (entry->IsSameSource(AItem)) {
            entry->AddNewMessage(AItem);
            return;
        }
    }
    auto entry = std::make_unique<TMessageBoxItem>();
    entry->FItemType = AItem.FItemType;
    entry->FFirstMessage = &AItem;
    entry->FCaption = GetMsgBoxItemCaption(AItem);
    CopyDialogArguments(AItem, *entry);
    entry->AddNewMessage(AItem);
    FItems.push_back(std::move(entry));
}

void TMessageBoxList::SyncMessageBoxItemMessageList(const TMsgBoxItemKinds &AItems)
{
    for (const auto &entry : FItems)
        entry->SyncMessageList(AItems);
    std::erase_if(FItems, [](const auto &AEntry) { return AEntry->FMessageList.empty(); });
}

// ---- Manager ----------------------------------------------------------------------------

TMessageBoxManager &MessageBoxManager()
{
    static TMessageBoxManager manager;
    return manager;
}

TMessageBoxManager::TMessageBoxManager() : FAddNewMessageTimer(new QTimer())
{
    // One tick gathers the changes of a burst of messages.
    FAddNewMessageTimer->setSingleShot(true);
    FAddNewMessageTimer->setInterval(AddNewMessageInterval);
    QObject::connect(FAddNewMessageTimer, &QTimer::timeout, [this] { OnAddNewMessageTimer(); });
}

TMessageBoxManager::~TMessageBoxManager()
{
    delete FAddNewMessageTimer;
    // The hint window belongs to the application, which may be gone already.
}

void TMessageBoxManager::Clear()
{
    for (TMessageBoxList &list : FMessageBoxListArray)
        list.Clear();
    delete FMessageBoxHintForm.data();
    FMessageBoxHintForm = nullptr;
}

void TMessageBoxManager::StartAddNewMessageTimer()
{
    // The entries change only with the box: a tick that read an unchanged box of thousands of
    // items a hundred times a second kept an idle program busy.
    if (!FOnMsgBoxChange)
        FOnMsgBoxChange =
            Notices::OnMsgBoxAfterChange.Subscribe([this] { FAddNewMessageTimer->start(); });
    FAddNewMessageTimer->start();
}

void TMessageBoxManager::StopAddNewMessageTimer()
{
    FOnMsgBoxChange.reset();
    FAddNewMessageTimer->stop();
}

bool TMessageBoxManager::AddNewMessageTimerActive() const
{
    return FOnMsgBoxChange != nullptr;
}

bool TMessageBoxManager::AddNewMessageTickDue() const
{
    return FAddNewMessageTimer->isActive();
}

void TMessageBoxManager::OnAddNewMessageTimer()
{
    Refresh();
}

void TMessageBoxManager::Refresh()
{
    const TMsgBoxItemList *items = BoxItems();
    static const TMsgBoxItemList none;
    const TMsgBoxItemList &all = items ? *items : none;
    // Entries forget the items that left first, so that an address a freed item left behind
    // and a new item took is never taken for the old item.
    TMsgBoxItemKinds inBox;
    inBox.reserve(all.size());
    for (const auto &item : all)
        inBox.emplace(item.get(), item->FItemType);
    for (TMessageBoxList &list : FMessageBoxListArray)
        list.SyncMessageBoxItemMessageList(inBox);
    // The box keeps its newest item first: items join in the order they arrived, so a run's
    // time is that of its first item.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!(*it)->FReaded)
            FMessageBoxListArray[(*it)->FItemType].AddNewMessage(**it);
    UpdateMessageBoxHintForm();
}

std::vector<TMessageBoxItem *> TMessageBoxManager::GetHasNewMessageBoxItemList()
{
    std::vector<TMessageBoxItem *> result;
    for (const TMessageBoxList &list : FMessageBoxListArray)
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetItem(i)->FHasNewMessage)
                result.push_back(list.GetItem(i));
    std::stable_sort(result.begin(), result.end(), [](const auto *A, const auto *B) {
        return A->FLastNewMessageDateTime > B->FLastNewMessageDateTime;
    });
    return result;
}

void TMessageBoxManager::IgnoreAllMessageBoxItem()
{
    StopAddNewMessageTimer();
    const auto restart = qScopeGuard([this] { StartAddNewMessageTimer(); });
    if (TMsgBoxManager *box = GlobalClient ? GlobalClient->MsgBoxManager() : nullptr)
        box->IgnoreAllMsgBoxItems();
    for (TMessageBoxList &list : FMessageBoxListArray)
        for (int i = 0; i < list.Count(); ++i)
            list.GetItem(i)->IgnoreNewMessage();
    UpdateMessageBoxHintForm();
}

void TMessageBoxManager::Open(const TMessageBoxItem &AItem)
{
    if (!DialogWizard)
        return;
    TDialogWizard &wizard = *DialogWizard;
    switch (AItem.FItemType) {
    case mbitChatMsg: {
        // A message the user sent from another device belongs to the own-devices window.
        const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        if (me && me->UserId() == AItem.FUserId)
            wizard.OpenMyDeviceForm();
        else
            wizard.OpenChatForm(AItem.FUserId, false);
        break;
    }
    case mbitGroupChatMsg:
        wizard.OpenGroupChatForm(AItem.FTeamId);
        break;
    case mbitRoomChatMsg:
        wizard.OpenRoomChatForm(AItem.FTeamId);
        break;
    case mbitJoinRequest:
        wizard.OpenJoinRequestForm(AItem.FUserId, AItem.FContent);
        break;
    case mbitJoinResponse:
        wizard.OpenJoinResponseForm(AItem.FUserId, AItem.FContent, AItem.FAgree);
        break;
    case mbitJoinGroupRequest:
        wizard.OpenJoinGroupRequestForm(AItem.FTeamId, AItem.FUserId, AItem.FContent);
        break;
    case mbitJoinGroupResponse:
        wizard.OpenJoinGroupResponseForm(AItem.FTeamId, AItem.FUserId, AItem.FContent,
                                         AItem.FAgree);
        break;
    case mbitJoinRoomRequest:
        wizard.OpenJoinRoomRequestForm(AItem.FTeamId, AItem.FUserId, AItem.FContent);
        break;
    case mbitJoinRoomResponse:
        wizard.OpenJoinRoomResponseForm(AItem.FTeamId, AItem.FUserId, AItem.FContent,
                                        AItem.FAgree);
        break;
    case mbitSystem:
        break;
    }
}

void TMessageBoxManager::OpenMessageBoxItemChatForm(TMessageBoxItem *AItem)
{
    StopAddNewMessageTimer();
    const auto restart = qScopeGuard([this] { StartAddNewMessageTimer(); });
    if (AItem) {
        // The entry may go while its window opens: the window takes the items it shows.
        const TMessageBoxItem copy = *AItem;
        Open(copy);
    }
    Refresh();
}

void TMessageBoxManager::OpenAllMessageBoxItemChatForm()
{
    StopAddNewMessageTimer();
    const auto restart = qScopeGuard([this] { StartAddNewMessageTimer(); });
    std::vector<TMessageBoxItem> entries;
    for (const TMessageBoxItem *entry : GetHasNewMessageBoxItemList())
        entries.push_back(*entry);
    for (const TMessageBoxItem &entry : entries)
        Open(entry);
    Refresh();
}

void TMessageBoxManager::ShowMessageBoxHintForm(const QPoint &AGlobal)
{
    if (!FMessageBoxHintForm)
        FMessageBoxHintForm = new TfrmMessageBoxHint();
    FMessageBoxHintForm->ShowHintForm(AGlobal);
}

bool TMessageBoxManager::IsMessageBoxHintFormVisible() const
{
    return FMessageBoxHintForm && FMessageBoxHintForm->isVisible();
}

void TMessageBoxManager::UpdateMessageBoxHintForm()
{
    if (IsMessageBoxHintFormVisible())
        FMessageBoxHintForm->UpdateUI(false);
}
