// The combined chat window: while the chat option asks for it, every one-to-one, group and
// room conversation opens on a sheet of this one window instead of a window of its own. A
// list on the left shows one row per conversation (face, name, unread count, a mention mark,
// a close button) and brings its sheet forward; a search box above it finds people, groups
// and rooms and opens the chosen conversation. The conversation kinds reach the window
// through THostedConversation, so that it knows none of their window classes.
#pragma once

#include "UI/SkinForms.h"
#include "chatwindows/ConversationCommon.h"
#include "core/Types.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TfrmPageControlForm_LookupResult;
class TOtherUser;
class TRyEdit;
class TRyPageControl;
class TRyPanel;
class TRyTabSheet;
class TRyZoneView;
class TZVS_ConversationRows;

// What an open routine hands the combined window for one conversation.
struct THostedConversation {
    TChatType ChatType = ctChatFrm;
    qint32 Id = 0;
    // The row's text and the sheet's caption: the user's actual name, the group's or room's
    // name.
    QString Caption;
    // Creates the window with AOwner as its owner and binds it to its conversation; null
    // (or an exception) when that fails.
    std::function<TRyChatForm *(QWidget *AOwner)> Make;
    // The window's input box, which takes the focus when its sheet comes forward.
    std::function<QWidget *(QWidget *AForm)> InputBox;
    // The window's middle splitter panel, disabled while hosted (the sheet sets the width).
    std::function<QWidget *(QWidget *AForm)> MiddlePanel;
    // Runs on the window each time it is opened (a new or an open one): a received shake.
    std::function<void(QWidget *AForm)> Opened;
};

// One row of the conversation list.
class TpageControllor {
public:
    qint32 FUserIdOrGroupId = 0;
    TChatType FChatType = ctChatFrm;
    QString FActualNameOrGroupName;
    qint32 FUnReadMsgNum = 0;
    // The hosted window's right-panel width (0 while its column is hidden), and whether the
    // window has told it (a window with right pages does once it is laid out).
    quint32 FRightPageWidth = 200;
    bool RightPageKnown = false;
    bool FRemindMe = false;
    // The hosted window and its sheet.
    QPointer<QWidget> Form;
    // The same window, to know it by while it is being destroyed.
    const QObject *FormId = nullptr;
    TRyTabSheet *Sheet = nullptr;
    // The window's input box, which takes the focus whenever the row comes forward.
    std::function<QWidget *(QWidget *AForm)> InputBox;
};

class TfrmChatPageControl : public TRyToolForm {
    Q_OBJECT

public:
    // Row height of the conversation list and width of the left panel.
    static constexpr int RowHeight = 56;
    static constexpr int LeftWidth = 153;
    // Waits of the window; tests shorten them, the program keeps these.
    struct TTimings {
        int ShakeInterval = 16;
    };
    static TTimings &Timings();

    explicit TfrmChatPageControl(QWidget *AOwner = nullptr);
    ~TfrmChatPageControl() override;

    // Opens a conversation on a new sheet and row, or brings its open sheet forward.
    void CreateTabSheet(const THostedConversation &AConversation);
    // The hosted window of a conversation, or null.
    QWidget *HostedForm(TChatType AChatType, qint32 AId) const;
    // The row of a conversation, or of the hosted window; null when none.
    TpageControllor *Row(TChatType AChatType, qint32 AId) const;
    TpageControllor *RowOfForm(const QWidget *AForm) const;
    // The rows, top to bottom.
    QList<TpageControllor *> Rows() const;
    // The conversation whose sheet is in front; null with none.
    TpageControllor *ActiveRow() const;
    // A conversation that needs the person (a call or a request for assistance came in):
    // the window comes back when minimised, the row moves to the top of the list, which is
    // scrolled to it, and its sheet comes forward.
    void BringForward(TpageControllor *ARow);

    // A click on a row: its close button (AOnClose) or the row itself.
    void ClickRow(TpageControllor *ARow, bool AOnClose);
    // The hosted window received a message: the row moves to the top, in view; while its
    // sheet is not in front the row counts it (and a mention), and the window asks for
    // attention when it is not the active one.
    void NoteReceived(QWidget *AForm, bool AMention);
    // The hosted window sent a message: its row moves to the top, in view.
    void NoteSent(QWidget *AForm);

    // A hosted window's right column is now ARightWidth wide (0 while hidden): the row keeps
    // it, and while that conversation is in front the window widens or narrows by the
    // difference, within the screen's work area.
    void SetRightWidth(const QWidget *AForm, int ARightWidth);
    // The width the sheets give their conversation columns, right columns left out.
    int LeftColumnWidth() const { return FLeftColumnWidth; }

    // The largest right-panel width of the rows (0 with none).
    void setTrueRightWidth();
    int RightPageControlWidth() const { return FRightPageControlWidth; }

    // The window shake: nothing while one runs; three loops of eight steps, then back.
    void ShakeWindow();
    bool Shaking() const { return FShakeWindowTimer.isActive(); }
    void OnShakeWindowTimer();

    TfrmPageControlForm_LookupResult *LookupPopup() const { return FPopupForm_LookupResult; }

    TRyPageControl *pageControl_manager = nullptr;
    TRyPanel *pnlLeft = nullptr;
    TRyPanel *pnlLookupBar = nullptr;
    TRyEdit *edtLookupText = nullptr;
    TRyZoneView *zv_left = nullptr;

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void LoadResources() override;

private:
    void InitControls();
    // Brings a sheet forward, sizes the window for its conversation's right column and names
    // the window after it.
    void ShowSheet(TRyTabSheet *ASheet);
    void FitToActiveRow();
    // The width the sheets get, inside the page control's frame.
    int SheetWidth() const;
    // Brings the row's sheet in front, read: its count and mention mark go, its input box
    // takes the keys. ActivateRow also scrolls the list to it.
    void ShowRow(TpageControllor *ARow);
    void ActivateRow(TpageControllor *ARow);
    // The next keys go to the conversation: its input box takes the focus (the hosted window
    // when it has none). Nothing while the window is hidden.
    void FocusInputBox(TpageControllor *ARow);
    // Brings the row into view: to the top while it is among the first rows that fit,
    // otherwise as the last visible one.
    void ScrollToRow(int AIndex);
    // Moves the row to the top of the list and scrolls the list up to it.
    void MoveRowToTop(TpageControllor *ARow);
    // The hosted window went (closed by its own button, a close-all or the row's button):
    // its row and sheet go; the last one takes the window with it.
    void OnHostedFormDestroyed(QObject *AForm);
    void OnHostedTitleChanged(const QWidget *AForm, const QString &ATitle);
    void RemoveRow(TpageControllor *ARow);
    void pnlLookupBarCustomPaint(QPainter &APainter, const QRect &ARect);
    void edtLookupTextChange();
    void OnLookupResultPopupFormSelectItem(int ATag, void *AItem);
    void OnLookupResultPopupFormDestroy();

    std::vector<std::unique_ptr<TpageControllor>> FRows;
    TZVS_ConversationRows *FRowSource = nullptr;
    QImage FLookupBar_Background, FLookupBar_Button;
    int FRightPageControlWidth = 0;
    // The sheets' width less the front conversation's right column, as the person last sized
    // the window; kept while the window itself widens or narrows for a right column.
    int FLeftColumnWidth = 0;
    bool FFitting = false;
    // Where the window stands while a conversation's right column widens it.
    Conversation::TWideningPlace FPlace;
    TfrmPageControlForm_LookupResult *FPopupForm_LookupResult = nullptr;
    // While set, emptying the search box opens no popup.
    bool FLookupTextQuiet = false;

    int FShakeWindowFlag = 0;
    int FShakeWindowLoop = 0;
    int FShakeWindowSrcLeft = 0;
    int FShakeWindowSrcTop = 0;
    QTimer FShakeWindowTimer;
};

// The one combined window of the process, or null.
TfrmChatPageControl *ChatPageControl();
// Frees the combined window (and with it every conversation it hosts).
void ClosePageControlForms();

namespace CombinedChat {

// Whether conversations open in the combined window: the signed-in user's chat option.
bool Enabled();
// The combined window when AForm is one of its hosted windows, else null.
TfrmChatPageControl *HostOf(const QWidget *AForm);
// Opens a conversation in the combined window, creating and showing the window with the
// first one, and brings the window forward.
void Open(const THostedConversation &AConversation);
// BringForward of the hosted window's row; false (nothing done) when AForm is not hosted.
bool BringForward(QWidget *AForm);
// A hosted window's messages: NoteReceived / NoteSent of its host; nothing when not hosted.
void NoteReceived(QWidget *AForm, bool AMention);
void NoteSent(QWidget *AForm);

} // namespace CombinedChat
