// What every conversation window (one-to-one, group, room) does the same way: bringing a
// window forward, placing the first one, the face and time texts of its entries, and the
// picture addresses of its page's own lines.
#pragma once

#include "core/SendResult.h"
#include "core/Types.h"

#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

class QKeyEvent;
class QWidget;
class TRyDcefChatBox;
struct TSuperObjectItem;
class TMsgBoxManager;
class TMsgBoxItem_ChatMsg;

namespace Conversation {

// Restores a minimised window, shows, raises and activates it, and gives AFocus the focus
// (a failure to focus is of no consequence).
void Raise(QWidget *AForm, QWidget *AFocus);
// Gives ABox the keys, unless the person has put them into another field of its window: a
// move that comes after the person's own click (the first activation after its delay, a
// picker closing) never takes the keys from what is being typed.
void FocusUnlessTyping(QWidget *ABox);
// Centres the window on the primary screen.
void Centre(QWidget *AForm);
// Places a window just opened and laid out: the first of its kind (no APrevious) centred,
// a later one a step below and right of the one opened before it, back at the work area's
// top left when it would leave the area, so that no window hides another one exactly.
void PlaceNew(QWidget *AForm, const QWidget *APrevious);
// Where a window that widens for a page (transfers, a call, remote assistance, the chat log)
// stands: it moves left only as far as the screen makes it, and when it narrows again it goes
// back to where the person left it, so that opening and closing pages never walks it across
// the screen. A window the person moved meanwhile stays where they put it.
class TWideningPlace {
public:
    // The top left for a window whose top left is now ATopLeft, AWidth wide, within AArea.
    QPoint Place(const QPoint &ATopLeft, int AWidth, const QRect &AArea);

private:
    // Where the person left the window, while it stands moved left of it.
    std::optional<int> FHome;
    std::optional<QPoint> FMovedTo;
};

// Alt with the key, without Ctrl: a window's own key, which reaches the window from its
// controls.
bool IsAltKey(const QKeyEvent *AEvent, int AKey);

// The face picture an entry shows for a face file name and a sex: the downloaded face when
// the name is a plain name of a file in the faces folder, else the default of the sex.
QString LocalFacePath(const QString &AFaceFile, TUserSex ASex);
// The face a received message's sender shows: the sender as the directory knows her now,
// else the face file and sex the message came with. A message that arrived before its sender
// was known (the directory still loading after a sign-in) came with no face of its own.
QString SenderFacePath(qint32 ASenderId, const QString &AFaceFile, TUserSex ASex);

// "HH:MM:SS" for a live entry, "YYYY-MM-DD HH:MM:SS" for a stored one.
QString TimeText(TDateTime AValue);
QString HistoryTimeText(TDateTime AValue);

// Once a conversation's first screen is written: the view opens on its first unread message
// (AMsgId, the first one written after the history), or on its end when they all fit there
// or there is none (an empty id).
void ShowFirstUnread(TRyDcefChatBox *AView, const QString &AMsgId);

// A conversation's page reads in the order its history holds, whatever road and order its
// messages came by (a catch-up's pages, two roads at once): AView is told where each of
// AMsgIds stands, so that their entries, drawn after this, go in at their places. Answers
// the ids in that order, those the history does not hold last in the order given.
QStringList PlaceInOrder(TRyDcefChatBox *AView, TSuperObjectClass AKind,
                         const QStringList &AMsgIds);
// The one-to-one messages of ASender that ABox holds unread, in the history's order (AView
// is told their places as above). The caller holds the box's guard while it uses them.
QList<const TMsgBoxItem_ChatMsg *> UnreadChatInOrder(TRyDcefChatBox *AView, TMsgBoxManager &ABox,
                                                     qint32 ASender);
// The same for rows read from the history, before they are drawn.
template <typename Row>
void PlaceRows(TRyDcefChatBox *AView, TSuperObjectClass AKind, const QList<Row> &ARows)
{
    QStringList ids;
    for (const Row &row : ARows)
        ids << row.MsgId;
    PlaceInOrder(AView, AKind, ids);
}

// The view's pictures for waiting, sounds and its notice's close button, from the pack.
void InitChatBoxPictures(TRyDcefChatBox *AChatBox);

// A button's icon and its disabled form (empty: none) from the pack, drawn ASize pixels.
struct TButtonIcon {
    QWidget *Button;
    QString Icon;
    QString Disabled;
    int Size;
};
void SetButtonIcons(std::span<const TButtonIcon> AIcons);

// A picture or voice clip of a message arrived (ADeleted false: its file is there) or the
// server does not have it: each of the views (the conversation, its open message record;
// null ones are left out) shows it where it holds that message.
void ShowSuperObject(std::initializer_list<TRyDcefChatBox *> AViews, const TSuperObjectItem &AItem,
                     bool ADeleted);

// The warning line, appended (scrolled to) or first in the page.
void AddWarning(TRyDcefChatBox *AChatBox, bool AAtTop);
// Empties the older-messages link and shows the loading picture in its place.
void StartLoading(TRyDcefChatBox *AChatBox);

// Messages only a window still holds: the history could not keep them (a full disk), so they
// did not go. Their bubbles say so (this sentence) and the window keeps the count here; what
// closes windows asks before such messages go with them.
QString NotSavedText();
// The attachment lines for the user's own bubble: each picture the chat manager has made its
// own (in the user's chat folder, under its code's name) is shown from that copy, since the
// view opens files only inside the user's own folders and the original may be gone.
QString OwnPictureLines(const QString &ASuperObjects);
// A note of the page under what it shows last (a received SMS or a file record the history
// could not keep).
void TellOutcome(TRyDcefChatBox *AChatBox, const QString &AReason);

// The own messages a conversation's page shows: one bubble per message id, each with its
// state under it (a clock on its way or waiting for the connection, a mark once sent, a red
// mark with the reason and one resend link when not sent). A message sent again, reported
// by another road, or told twice never gets a second bubble. Each conversation window keeps
// one for its page.
class TOwnBubbles {
public:
    void Attach(TRyDcefChatBox *AView) { FView = AView; }

    bool Shows(const QString &AMsgId) const { return FShown.contains(AMsgId); }
    // A message this window is about to send and draw: the states told while it is being
    // sent reach its bubble, which the page gives them once it is drawn.
    void Expect(const QString &AMsgId) { FShown.insert(AMsgId); }
    // An expected message that was not drawn after all (refused before it could leave).
    void Forget(const QString &AMsgId) { FShown.remove(AMsgId); }
    // The message's bubble, drawn by ADraw unless the page has it already.
    void Show(const QString &AMsgId, const std::function<void()> &ADraw);
    // The same, in the state given (a message drawn from the history).
    void Show(const QString &AMsgId, TMessageState AState, const QString &AReason,
              const std::function<void()> &ADraw);
    // A new state for a message the page shows; false when it shows none of that id.
    bool SetState(const QString &AMsgId, TMessageState AState, const QString &AReason);
    // The page was emptied: its bubbles are gone.
    void Clear() { FShown.clear(); }

private:
    TRyDcefChatBox *FView = nullptr;
    QSet<QString> FShown;
};
// A file sent from the window goes on its own road, its transfer telling of its end; a history
// that could not keep the record of it (a full disk) is said under it.
void TellFileRecordNotKept(TRyDcefChatBox *AChatBox);
// Tells the person (a warning box) that the history kept the messages it was asked to clear.
void TellHistoryNotCleared();
void SetUnsaved(QWidget *AForm, int ACount);
int Unsaved(const QWidget *AForm);
// Every window's together.
int UnsavedInAll();
// True when ACount is 0 or the person agrees to drop that many messages with the window.
bool MayDropUnsaved(int ACount);
// True while signed in; otherwise tells the person that ASession (a call, remote assistance)
// cannot start, rather than let it ring where nobody can hear it.
bool SignedInToStart(const QString &ASession);

} // namespace Conversation
