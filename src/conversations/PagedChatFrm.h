// The frame the device, web-visitor and SMS chat windows share: a header with a picture and a
// name, the conversation view, a tool bar, the input box with its close and send buttons, a
// splitter strip, and a right page control holding an information page and the chat-log page
// with its paging bar. The three windows differ only in the values of their kind's table;
// each fills its conversation, its chat log and its sending itself.
#pragma once

#include "UI/SkinForms.h"
#include "chatwindows/ConversationCommon.h"
#include "core/SendResult.h"
#include "core/Types.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class TChatInput;
class TChatLogPager;
class TChatViewMenu;
class TLayoutTable;
class TRyBitBtn;
class TRyButton;
class TRyDcefChatBox;
class TRyDropDownButton;
class TRyImageBox;
class TRyLabel;
class TRyPageControl;
class TRyPanel;
class TRyPopupMenu;
class TRyRichEdit;
class TRySpeedButton;
class TRyTabSheet;

// What one kind of conversation window with a paged chat log sets in the shared frame.
struct TPagedChatKind {
    const char *ClassName; // the window's class, for the log
    const char *UnitName;  // the window's unit, for the log
    QSize FirstClientSize;
    // The information page: its sheet, caption and least width.
    const char *InfoSheet;
    const char *InfoCaption;
    int InfoWidth;
    int ChatLogsPageSize;
    // The close button's caption and hint (Alt+C closes every kind all the same).
    const char *CloseCaption;
    const char *CloseHint;
    // Tool bar buttons beyond the chat-log button, and the input box inside its own padded
    // panel.
    bool Emotion;
    bool Files; // font, pictures, files and the snapshot
    bool InputPanel;
    // Painting waits while the right page is resized.
    bool LockPaintOnResize;
    // The chat-log page's header offers the message manager.
    bool OpenMsgMngButton;
    // The views' menus offer saving, adding and viewing a picture or document under the
    // pointer; without, they offer only the text's items.
    bool ViewFileItems;
};

class TPagedChatForm : public TRyChatForm {
    Q_OBJECT

public:
    enum { rpInfo, rpChatLogs, rpCount };
    // The chat-log page's least width.
    static constexpr int ChatLogsWidth = 480;
    // Messages the conversation shows as not sent, held for their resend links.
    int NotSentCount() const { return int(FNotSent.size()); }

    TPagedChatForm(const TPagedChatKind &AKind, QWidget *AParent);
    ~TPagedChatForm() override;

    const TPagedChatKind &Kind() const { return FKind; }

    // ---- layout ----
    bool HasFirstAlignControls() const { return FHasFirstAlignControls; }
    int OffsetFrameWidth() const { return FOffsetFrameWidth; }
    void FirstAlignControls();
    int GetRightPageMaxWidth(int AWidth) const;
    void RealignControlsByRightWidth(int ARightWidth);
    void RealignControlsOnFormResize();
    void ChangeRightActivePage(int AIndex);
    void CloseRightPage(int AIndex);
    void ShowOrHideRightPage();
    // The client rectangle inside the skin's border and title.
    QRect Client() const;

    // ---- conversation ----
    // Sends the input box's content.
    virtual void SendMessage() = 0;
    // Sends a file put in the input box that travels on its own road (only the device
    // window takes such files).
    virtual void sendInputBoxOtherFile(const QString &) {}
    // Fills the chat-log page with the page the pager names.
    void GetChatLogs();
    // "查看聊天记录": the chat-log page shown with the button down, closed with it up.
    virtual void acViewChatLogsExecute();
    // "清屏": the conversation emptied but for the warning line.
    void acChatBox_ClearExecute();
    void AddChatBoxHtml_Warning();
    TChatInput *Input() const { return FInput; }
    TChatLogPager *Pager() const { return FPager; }
    // The context menus of the conversation view (with "清屏") and of the chat-log view.
    TChatViewMenu *ViewMenu(TRyDcefChatBox *AView) const;

    // ---- controls ----
    TRyImageBox *imgboxFace = nullptr;
    TRyLabel *lblShowName = nullptr;
    TRyDcefChatBox *ChatBox = nullptr;
    TRyPanel *pnlToolBar = nullptr;
    TRySpeedButton *btnFont = nullptr;
    TRySpeedButton *btnEmotion = nullptr;
    TRySpeedButton *btnInsertImages = nullptr;
    TRySpeedButton *btnInsertFiles = nullptr;
    TRyDropDownButton *btnSnapScreen = nullptr;
    TRyBitBtn *btnChatLogs = nullptr;
    TRyPanel *pnlInputBox = nullptr;
    TRyRichEdit *edtInputBox = nullptr;
    TRyButton *btnClose = nullptr;
    TRyDropDownButton *btnSend = nullptr;
    TRyPanel *pnlMiddle = nullptr;
    TRyPageControl *pgctrlRight = nullptr;
    std::array<TRyTabSheet *, rpCount> RightPages{};
    TRyPanel *pnlChatLogs_Top = nullptr;
    TRyLabel *lblTitle = nullptr;
    TRyButton *btnOpenMsgMng = nullptr;
    TRyDcefChatBox *ChatBox_ChatLogs = nullptr;
    TRyPanel *pnlRight_Bottom = nullptr;

protected:
    // The kind's chat-log page: clears nothing, reads page Pager()->Paging().PageIndex into
    // ChatBox_ChatLogs and returns the page count and the number of messages shown. A kind
    // whose pages come from the server calls ChatLogsPageArrivesLater() instead and
    // ChatLogsPageArrived() once the page is in.
    virtual void LoadChatLogsPage(int &AMaxPageIndex, int &AMessageCount) = 0;
    void ChatLogsPageArrivesLater() { FChatLogsLater = true; }
    // The visitor and SMS windows: the name is a link (hand cursor, underlined under the
    // pointer, a click emits lblShowName's Clicked), a press on the window's own surface
    // puts the focus in the input box, and the wheel does nothing there.
    void NameActsAsLink();
    void ChatLogsPageArrived(int AMaxPageIndex, int AMessageCount);
    // The conversation view's page is ready (the warning line is already there).
    virtual void ChatBoxInitWebBrowser() {}
    virtual void OpenMsgMng() {}
    // The header picture.
    virtual QImage HeaderImage() const = 0;

    // ---- the person's own messages ----
    // One message as the window holds it for a resend.
    struct TOwnMessage {
        QString Content;
        QString Font;
        QString SuperObjects;
        // Why it did not go, as its bubble says.
        QString Reason{};
    };
    // The kind's sending of one message under AMsgId: what the chat manager made of it, or
    // nothing when the kind refused it before it could leave (the person has been told, and
    // the text stays where it was).
    virtual std::optional<TSendResult> SendOwnMessage(const QString &AMsgId,
                                                      const TOwnMessage &AMessage) = 0;
    // The face and name of the person's own entries.
    virtual QString OwnEntryFace() const = 0;
    virtual QString OwnEntryName() const = 0;
    // Sends one message and shows its one bubble, in the state it comes to (a message only
    // the window holds says so, and closing asks). False when the kind refused it before it
    // could leave (nothing is shown, the text stays where it is).
    bool SendAndShow(const QString &AMsgId, const TOwnMessage &AMessage);
    // A message of the window changed its state: its bubble shows it (one not sent is held
    // for its resend link, and one the page does not show comes back with its bubble); one
    // taken but not kept is said under it.
    void ShowOutcome(const TSendOutcome &AOutcome);
    void closeEvent(QCloseEvent *AEvent) override;

    void LoadResources() override;
    void ChangeSkinTheme() override;
    void ChangeSkinColor() override;
    void ChangeSkinBackGround() override;
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    void InitFormParams() override;

    // Runs ABody, logging under the window's class and unit.
    void Guard(const char *AMethod, const std::function<void()> &ABody) const;
    // Finishes the construction of a window of a kind: the controls made, the base skin
    // loaded again now that they exist.
    void CreateFrame();

private:
    void AddOwnEntry(const QString &AMsgId, const TOwnMessage &AMessage);
    // What became of a message the window sent or sent again: one the history could not keep
    // is held here alone.
    void NoteKept(const QString &AMsgId, const TOwnMessage &AMessage, TSendResult AResult);
    void ChatBoxResendMessage(const QString &AMsgId);
    void CreateControls();
    void CreateRightPages();
    void ConnectControls();
    void InitControls();
    void ChangeBaseTextColor();
    void PlaceColumns(int ARightWidth, int AClientWidth);
    void UpdateTabStrip();

    const TPagedChatKind &FKind;
    bool FHasFirstAlignControls = false;
    int FOffsetFrameWidth = 0;
    bool FResizingRightPage = false;
    bool FMiddlePanelMouseOver = false;
    // The width the right page asks for, kept while it is hidden; a narrow window may show
    // it narrower.
    int FRightWidth = 0;
    bool FChatLogsLater = false;
    bool FNameIsLink = false;
    TChatInput *FInput = nullptr;
    TChatLogPager *FPager = nullptr;
    TLayoutTable *FLayout = nullptr;
    TChatViewMenu *FChatBoxMenu = nullptr;
    TChatViewMenu *FChatLogsMenu = nullptr;
    QHash<QString, TOwnMessage> FNotSent;
    // Of those, the ones the history could not keep.
    QSet<QString> FNotKept;
    // The person's own messages the page shows, one bubble each with its state.
    Conversation::TOwnBubbles FOwnBubbles;
};
