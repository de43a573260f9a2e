// The pending-message display manager: the message box's flat list of pending items turned
// into one entry per source (all unread messages of one user, one group or one room; each
// request, answer or system item on its own), with a caption, a count of new items and the
// time their run began. It feeds the tray hint, opens the conversation or dialog behind an
// entry and marks everything read. UI thread only.
#pragma once

#include "core/Types.h"
#include "messaging/MsgBox.h"
#include "shell/MessageBoxHintFrm.h"

#include <QPoint>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class QTimer;
class TBindingEvent;

// The items of the message box by address, with their kinds.
using TMsgBoxItemKinds = std::unordered_map<const TMsgBoxItem *, TMsgBoxItemType>;

// One source's entry. It keeps its key and the arguments of the dialog it opens by value:
// the message box may free its items before the next tick, so an entry never reads an item
// that has left the message box.
class TMessageBoxItem {
public:
    TMessageBoxItem() = default;

    QString FCaption;
    TMsgBoxItemType FItemType = mbitChatMsg;
    bool FHasNewMessage = false;
    qint32 FNewMessageCount = 0;
    TDateTime FLastNewMessageDateTime = 0;

    // The source: the sender for one-to-one messages, the group or room for theirs; for
    // requests and answers the first item's sender, group or room, content and agreement.
    qint32 FUserId = 0;
    qint32 FTeamId = 0;
    QString FContent;
    bool FAgree = false;

    // Whether AItem belongs to this entry.
    bool IsSameSource(const TMsgBoxItem &AItem) const;
    // Adds the item unless it is already listed; a first new item starts a new run.
    void AddNewMessage(const TMsgBoxItem &AItem);
    void IgnoreNewMessage();
    // Forgets every listed item that is no longer in AItems.
    void SyncMessageList(const TMsgBoxItemKinds &AItems);
    int MessageCount() const { return int(FMessageList.size()); }

private:
    friend class TMessageBoxList;
    // The item that made the entry, for sources that are one item each.
    const TMsgBoxItem *FFirstMessage = nullptr;
    // Listed items, compared by address only while they are in the message box; the kind
    // guards against an address that a freed item left and a new one took.
    TMsgBoxItemKinds FMessageList;
};

// The entries of one kind.
class TMessageBoxList {
public:
    int Count() const { return int(FItems.size()); }
    TMessageBoxItem *GetItem(int AIndex) const { return FItems[size_t(AIndex)].get(); }
    void AddNewMessage(const TMsgBoxItem &AItem);
    // Syncs every entry and drops those left empty.
    void SyncMessageBoxItemMessageList(const TMsgBoxItemKinds &AItems);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TMessageBoxItem>> FItems;
};

// The caption of a new entry and the time of an item.
QString GetMsgBoxItemCaption(const TMsgBoxItem &AItem);
TDateTime GetMsgBoxItemDateTime(const TMsgBoxItem &AItem);

class TMessageBoxManager {
public:
    static constexpr int AddNewMessageInterval = 10;

    TMessageBoxManager();
    ~TMessageBoxManager();

    // Drops every entry and frees the tray hint.
    void Clear();
    // Started, the entries follow the message box: a tick soon, and one after each change of
    // the box. Nothing ticks while the box stays as it is, however many items it holds.
    void StartAddNewMessageTimer();
    void StopAddNewMessageTimer();
    // Whether the entries follow the message box (started and not stopped).
    bool AddNewMessageTimerActive() const;
    // Whether a tick is due: only after a change of the box the entries have not taken in.
    bool AddNewMessageTickDue() const;

    // The entries with new items, newest run first. The pointers live until the next tick.
    std::vector<TMessageBoxItem *> GetHasNewMessageBoxItemList();
    void IgnoreAllMessageBoxItem();
    void OpenMessageBoxItemChatForm(TMessageBoxItem *AItem);
    void OpenAllMessageBoxItemChatForm();
    // The tray hint beside the tray icon at AGlobal, made on first use.
    void ShowMessageBoxHintForm(const QPoint &AGlobal);
    bool IsMessageBoxHintFormVisible() const;
    TfrmMessageBoxHint *MessageBoxHintForm() const { return FMessageBoxHintForm; }
    void UpdateMessageBoxHintForm();

    // One tick's work: new unread items join their entries, entries follow the message box.
    void OnAddNewMessageTimer();
    const TMessageBoxList &List(TMsgBoxItemType AKind) const
    {
        return FMessageBoxListArray[AKind];
    }

private:
    void Refresh();
    void Open(const TMessageBoxItem &AItem);

    QTimer *FAddNewMessageTimer;
    std::unique_ptr<TBindingEvent> FOnMsgBoxChange;
    QPointer<TfrmMessageBoxHint> FMessageBoxHintForm;
    std::array<TMessageBoxList, mbitSystem + 1> FMessageBoxListArray;
};

// The manager of the process, made on first use.
TMessageBoxManager &MessageBoxManager();
