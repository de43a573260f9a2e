#include "conversations/PagedChatFrm.h"

#include "chatwindows/ChatLogPager.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/ImageBox.h"
#include "UI/KeyboardHome.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "chatwindows/ChatColumns.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLayout.h"
#include "chatwindows/ChatPageScripts.h"
#include "chatwindows/ChatViewMenu.h"
#include "chatwindows/ConversationCommon.h"
#include "core/Common.h"
#include "core/ExceptionLogger.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// A key that works the window rather than writes (Alt with a key, Escape, Enter, Tab and the
// arrows), as one that reaches the window unused from the focused control may be. A key that
// writes a character is never one: it belongs to the field it was typed into.
bool IsDialogKey(const QKeyEvent *AEvent)
{
    if (AEvent->modifiers() & Qt::AltModifier)
        return true;
    switch (AEvent->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// Whether a press at APoint of AWindow fell on the window's own surface: on no control that
// takes the focus when clicked, nor inside one (a press on a field's frame is the field's).
bool PressOnOwnSurface(QWidget *AWindow, QPoint APoint)
{
    for (QWidget *under = AWindow->childAt(APoint); under && under != AWindow;
         under = under->parentWidget()) {
        if (under->focusPolicy() & Qt::ClickFocus)
            return false;
    }
    return true;
}

} // namespace

using namespace ChatLayout;

TPagedChatForm::TPagedChatForm(const TPagedChatKind &AKind, QWidget *AParent)
    : TRyChatForm(AParent), FKind(AKind)
{
    InitFormParams();
    ApplyFormParams();
    ResetBorderIcons(biSystemMenu | biMinimize);
    setAttribute(Qt::WA_DeleteOnClose);
}

TPagedChatForm::~TPagedChatForm()
{
    // The input side goes while the box it works on still exists.
    delete FInput;
    FInput = nullptr;
}

void TPagedChatForm::Guard(const char *AMethod, const std::function<void()> &ABody) const
{
    const TLogScope log(FKind.UnitName, FKind.ClassName);
    log.Guard(AMethod, ABody);
}

void TPagedChatForm::InitFormParams()
{
    TRyChatForm::InitFormParams();
    // The layout follows the right page, not a maximised screen: no maximise button.
    FActualMaxBtnVisible = false;
}

void TPagedChatForm::CreateFrame()
{
    CreateControls();
    FInput = new TChatInput(this, edtInputBox, btnSend,
                            {[this] { SendMessage(); },
                             [this](const QString &AFile) { sendInputBoxOtherFile(AFile); }});
    // The snapshot hides the window while the chat options say so.
    FInput->SetHideWhenSnapScreenInOptions(true);
    FInput->FollowToolBar({btnFont, btnEmotion, btnInsertImages, btnInsertFiles, btnSnapScreen});
    InitControls();
    // The base constructor loaded the skin before the controls existed: their icons now.
    LoadResources();
}

QRect TPagedChatForm::Client() const
{
    return QRect(BorderLeftWidth(), BorderTopHeight() + TitleHeight(),
                 width() - BorderLeftWidth() - BorderRightWidth(),
                 height() - BorderTopHeight() - TitleHeight() - BorderBottomHeight());
}

// ---- controls -----------------------------------------------------------------------------

void TPagedChatForm::CreateControls()
{
    using namespace Layout;
    // The tool bar's buttons stand 22 by 22 from (3, 2), each 4 right of the one before (the
    // snapshot button 35 wide); a kind without files or emotions leaves its buttons out.
    TLayoutValue next = 3;
    const auto tool = [&](auto *&AButton, int AWidth, const char *AHint) {
        TLayoutRow row = Row(AButton).In(pnlToolBar).At(next, 2, AWidth, 22).Hint(tr(AHint));
        next = Right(AButton) + 4;
        return row;
    };
    // The header stands from the client area's corner (placed again by the first alignment).
    const TLayoutValue l([this] { return Client().left(); });
    const TLayoutValue t([this] { return Client().top(); });
    std::vector<TLayoutRow> rows{
        Row(imgboxFace).At(l + 4, t + 4, 80, 80),
        Row(lblShowName).At(l + 89, t + 6),
        Row(ChatBox).Accessible(tr("聊天内容")),
        Row(pnlToolBar),
    };
    if (FKind.Files)
        rows.push_back(tool(btnFont, 22, "聊天字体"));
    if (FKind.Emotion)
        rows.push_back(tool(btnEmotion, 22, "聊天表情"));
    if (FKind.Files) {
        rows.push_back(tool(btnInsertImages, 22, "插入图片"));
        rows.push_back(tool(btnInsertFiles, 22, "插入文件"));
        rows.push_back(tool(btnSnapScreen, 35, "屏幕截图"));
    }
    rows.push_back(Row(btnChatLogs).In(pnlToolBar).Caption(tr("消息记录")));
    // The input box stands in its own padded panel where the kind has one.
    if (FKind.InputPanel)
        rows.push_back(Row(pnlInputBox));
    rows.push_back(Row(edtInputBox)
                       .In(FKind.InputPanel ? TLayoutParent(pnlInputBox) : TLayoutParent())
                       .Accessible(tr("消息输入框")));
    rows.insert(rows.end(), {
                                Row(btnClose).Caption(tr(FKind.CloseCaption)),
                                Row(btnSend).Caption(tr("发送(S)")),
                                Row(pnlMiddle).Cursor(Qt::PointingHandCursor),
                                Row(pgctrlRight),
                            });
    FLayout = new TLayoutTable(this);
    FLayout->Build(rows);
    // The buttons' hints are their keys; their names stay their captions.
    btnClose->setToolTip(QString::fromLatin1(FKind.CloseHint));
    btnSend->setToolTip(QStringLiteral("Alt + S"));
    btnChatLogs->SetHoldDown(true);
    KeyboardHome::Set(this, edtInputBox);
    if (pnlInputBox)
        KeyboardHome::FrameField(pnlInputBox, edtInputBox);
    pnlMiddle->installEventFilter(this);
    CreateRightPages();
    ConnectControls();
}

// The information page and the chat-log page: its title (and the message manager) on top,
// the log view, the paging bar at the bottom.
void TPagedChatForm::CreateRightPages()
{
    const ChatLayout::TRightPage pages[rpCount] = {
        {FKind.InfoSheet, FKind.InfoCaption, FKind.InfoWidth, false},
        {"tsChatLogs", "聊天记录", ChatLogsWidth, true}};
    TChatColumns::CreateRightSheets(pgctrlRight, pages, RightPages);
    using namespace Layout;
    TRyTabSheet *&logs = RightPages[rpChatLogs];
    std::vector<TLayoutRow> rows{
        Row(pnlChatLogs_Top).In(logs),
        Row(lblTitle).In(pnlChatLogs_Top).At(6, 6),
    };
    if (FKind.OpenMsgMngButton)
        rows.push_back(Row(btnOpenMsgMng).In(pnlChatLogs_Top).Caption(tr("打开消息管理器")));
    rows.insert(rows.end(), {
                                Row(ChatBox_ChatLogs).In(logs).Accessible(tr("聊天记录")),
                                Row(pnlRight_Bottom).In(logs),
                            });
    FLayout->Build(rows);
    FPager = new TChatLogPager(pnlRight_Bottom, FKind.ChatLogsPageSize, [this] { GetChatLogs(); });
    logs->installEventFilter(this);
}

void TPagedChatForm::ConnectControls()
{
    const TChatViewMenu::TFileItems files =
        FKind.ViewFileItems ? TChatViewMenu::fiOffered : TChatViewMenu::fiNone;
    FChatBoxMenu = new TChatViewMenu(
        ChatBox, [this] { acChatBox_ClearExecute(); }, files);
    FChatLogsMenu = new TChatViewMenu(ChatBox_ChatLogs, nullptr, files);

    if (btnOpenMsgMng)
        connect(btnOpenMsgMng, &TRyButton::clicked, this, [this] { OpenMsgMng(); });
    connect(btnClose, &TRyButton::clicked, this, [this] {
        // The window goes once the click has been handled (it frees itself when closed).
        QTimer::singleShot(0, this, &QWidget::close);
    });
    connect(btnChatLogs, &TRyButton::clicked, this, [this] { acViewChatLogsExecute(); });
    FOwnBubbles.Attach(ChatBox);
    connect(ChatBox, &TRyDcefChatBox::OnResendMessage, this,
            [this](const QString &AMsgId) { ChatBoxResendMessage(AMsgId); });
    connect(ChatBox, &TRyDcefChatBox::OnInitWebBrowser, this, [this] {
        Guard("ChatBoxInitWebBrowser", [&] {
            AddChatBoxHtml_Warning();
            ChatBoxInitWebBrowser();
        });
    });
    pgctrlRight->SetOnCloseBtnClick([this](QObject *) {
        // Only the chat-log page closes; the button comes up with it.
        if (pgctrlRight->ActivePage() != RightPages[rpChatLogs])
            return;
        CloseRightPage(rpChatLogs);
        btnChatLogs->SetDown(false);
    });
}

void TPagedChatForm::InitControls()
{
    TUIFont bold = lblShowName->Font();
    bold.Style |= fsBold;
    bold.Size = std::max(bold.Size, 14);
    lblShowName->SetFont(bold);
    Conversation::InitChatBoxPictures(ChatBox);
    Conversation::InitChatBoxPictures(ChatBox_ChatLogs);
    TChatColumns::InitControls(pnlToolBar, pnlMiddle, FMiddlePanelMouseOver, edtInputBox, btnClose,
                               pgctrlRight, RightPages);
    pnlChatLogs_Top->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        TChatColumns::PaintToolBar(APainter, ARect, 30);
    });
    RightPages[rpInfo]->SetTabVisible(true);
    RightPages[rpInfo]->SetTabCanClose(false);
    RightPages[rpChatLogs]->SetTabVisible(false);
    RightPages[rpChatLogs]->setContentsMargins(2, 0, 2, 2);
    pgctrlRight->SetActivePage(RightPages[rpInfo]);
    ChangeBaseTextColor();
}

void TPagedChatForm::ChangeBaseTextColor()
{
    if (!SkinManager)
        return;
    TUIFont font = lblShowName->Font();
    font.Color = SkinManager->SubBackgroundTextColor();
    lblShowName->SetFont(font);
}

void TPagedChatForm::LoadResources()
{
    TRyChatForm::LoadResources();
    if (!ResourceManager || !btnChatLogs)
        return;
    imgboxFace->LoadFromGPImage(TRyPicture::FromImage(HeaderImage()), false);
    const Conversation::TButtonIcon icons[] = {
        {btnFont, QStringLiteral("BaseChatForm\\InputToolBar\\Font.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledFont.ico"), 16},
        {btnEmotion, QStringLiteral("BaseChatForm\\InputToolBar\\Emotion.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledEmotion.ico"), 16},
        {btnInsertImages, QStringLiteral("BaseChatForm\\InputToolBar\\InsertImages.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledInsertImages.ico"), 16},
        {btnInsertFiles, QStringLiteral("BaseChatForm\\InputToolBar\\InsertFiles.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledInsertFiles.ico"), 16},
        {btnSnapScreen, QStringLiteral("BaseChatForm\\InputToolBar\\SnapScreen.ico"),
         QStringLiteral("BaseChatForm\\InputToolBar\\DisabledSnapScreen.ico"), 16},
        {btnChatLogs, QStringLiteral("BaseChatForm\\InputToolBar\\ChatLogs.ico"), QString(), 16},
    };
    Conversation::SetButtonIcons(icons);
}

void TPagedChatForm::ChangeSkinTheme()
{
    TRyChatForm::ChangeSkinTheme();
    ChangeBaseTextColor();
}

void TPagedChatForm::ChangeSkinColor()
{
    TRyChatForm::ChangeSkinColor();
    ChangeBaseTextColor();
}

void TPagedChatForm::ChangeSkinBackGround()
{
    TRyChatForm::ChangeSkinBackGround();
    ChangeBaseTextColor();
}

// ---- layout -------------------------------------------------------------------------------

int TPagedChatForm::GetRightPageMaxWidth(int AWidth) const
{
    int width = AWidth;
    if (RightPages[rpInfo]->TabVisible())
        width = std::max(width, FKind.InfoWidth);
    if (RightPages[rpChatLogs]->TabVisible())
        width = std::max(width, ChatLogsWidth);
    return width;
}

void TPagedChatForm::PlaceColumns(int ARightWidth, int AClientWidth)
{
    const QRect client = Client();
    const QPoint origin = client.topLeft();
    const auto rects = ColumnRects(QSize(AClientWidth, client.height()), ARightWidth);
    const auto place = [&](QWidget *AControl, ChatLayout::TZone AZone) {
        AControl->setGeometry(rects[AZone].translated(origin));
    };
    place(ChatBox, zChatBox);
    place(pnlToolBar, zToolBar);
    if (pnlInputBox) {
        place(pnlInputBox, zInputBox);
        edtInputBox->setGeometry(pnlInputBox->rect().adjusted(4, 4, -4, -4));
    } else {
        place(edtInputBox, zInputBox);
    }
    place(btnClose, zClose);
    place(btnSend, zSend);
    place(pnlMiddle, zMiddle);
    const int logsWidth = FKind.Files ? 80 : 90;
    btnChatLogs->setGeometry(pnlToolBar->width() - logsWidth - 2, 2, logsWidth, 22);
    if (ARightWidth <= 0) {
        pgctrlRight->hide();
    } else {
        place(pgctrlRight, zRight);
        pgctrlRight->show();
        FRightWidth = ARightWidth;
    }
}

void TPagedChatForm::FirstAlignControls()
{
    if (FHasFirstAlignControls)
        return;
    Guard("FirstAlignControls", [&] {
        FOffsetFrameWidth = width() - Client().width();
        ResizeClient(FKind.FirstClientSize);
        setMinimumSize(size());
        lblShowName->SetAutoSize(true);
        lblShowName->adjustSize();
        FLayout->Realign();
        PlaceColumns(FKind.InfoWidth, FKind.FirstClientSize.width());
        TChatColumns::ChainKeyboard(edtInputBox, btnSend, pnlToolBar, pgctrlRight);
        ChangeRightActivePage(rpInfo);
        // The device window starts with its narrow right page shown; its realignment is not
        // active yet, so only its least width changes.
        if (FKind.InfoWidth < 200)
            ShowOrHideRightPage();
        ChatBox->InitWebBrowser();
        ChatBox_ChatLogs->InitWebBrowserChatLogs();
        FHasFirstAlignControls = true;
    });
}

void TPagedChatForm::RealignControlsByRightWidth(int ARightWidth)
{
    if (!FHasFirstAlignControls)
        return;
    // One repaint at the end instead of one per control.
    const bool lock = FKind.LockPaintOnResize;
    if (lock)
        setUpdatesEnabled(false);
    FResizingRightPage = true;
    Guard("RealignControlsByRightWidth", [&] {
        const QRect client = Client();
        int newWidth = client.width();
        if (!isMaximized()) {
            const QScreen *screen =
                this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            newWidth =
                ClientWidthForRight(ChatBox->width(), ARightWidth,
                                    screen->availableGeometry().width() - FOffsetFrameWidth);
        }
        PlaceColumns(ARightWidth, newWidth);
        if (newWidth != client.width())
            resize(newWidth + FOffsetFrameWidth, height());
    });
    FResizingRightPage = false;
    if (lock)
        setUpdatesEnabled(true);
}

void TPagedChatForm::RealignControlsOnFormResize()
{
    if (!FHasFirstAlignControls || FResizingRightPage)
        return;
    // The page asks for its own width again: one that gave way to a narrow window takes its
    // room back when the window grows.
    Guard("RealignControlsOnFormResize", [&] {
        PlaceColumns(pgctrlRight->isVisible() ? FRightWidth : 0, Client().width());
    });
}

void TPagedChatForm::resizeEvent(QResizeEvent *AEvent)
{
    TRyChatForm::resizeEvent(AEvent);
    if (FHasFirstAlignControls && !FResizingRightPage && !isMinimized() && !isMaximized())
        setMinimumWidth((pgctrlRight->isVisible() ? pgctrlRight->width() : 0) + MinLeftWidth
                        + FOffsetFrameWidth);
    RealignControlsOnFormResize();
}

void TPagedChatForm::ChangeRightActivePage(int AIndex)
{
    Guard("ChangeRightActivePage", [&] {
        if (AIndex >= 0 && AIndex < rpCount) {
            setMinimumWidth(0);
            TRyTabSheet *page = RightPages[size_t(AIndex)];
            page->SetTabVisible(true);
            pgctrlRight->SetActivePage(page);
            RealignControlsByRightWidth(
                GetRightPageMaxWidth(AIndex == rpInfo ? FKind.InfoWidth : ChatLogsWidth));
            setMinimumWidth(pgctrlRight->width() + MinLeftWidth + FOffsetFrameWidth);
        }
        UpdateTabStrip();
    });
}

void TPagedChatForm::UpdateTabStrip()
{
    const bool both = RightPages[rpInfo]->TabVisible() && RightPages[rpChatLogs]->TabVisible();
    pgctrlRight->SetShowCard(both);
    const int pad = both ? 2 : 0;
    RightPages[rpInfo]->setContentsMargins(pad, 0, pad, pad);
    pgctrlRight->Repaint();
}

void TPagedChatForm::CloseRightPage(int AIndex)
{
    Guard("CloseRightPage", [&] {
        if (AIndex == rpChatLogs)
            RightPages[rpChatLogs]->SetTabVisible(false);
        ChangeRightActivePage(RightPages[rpChatLogs]->TabVisible() ? rpChatLogs : rpInfo);
    });
}

void TPagedChatForm::ShowOrHideRightPage()
{
    Guard("ShowOrHideRightPage", [&] {
        setMinimumWidth(0);
        if (pgctrlRight->isVisible() && FHasFirstAlignControls) {
            RealignControlsByRightWidth(0);
            setMinimumWidth(MinLeftWidth + FOffsetFrameWidth);
        } else if (!FHasFirstAlignControls) {
            setMinimumWidth(MinLeftWidth + FOffsetFrameWidth);
        } else {
            RealignControlsByRightWidth(FRightWidth);
            setMinimumWidth(pgctrlRight->width() + MinLeftWidth + FOffsetFrameWidth);
        }
        pnlMiddle->update();
    });
}

// ---- showing, keys and the pointer ---------------------------------------------------------

void TPagedChatForm::showEvent(QShowEvent *AEvent)
{
    TRyChatForm::showEvent(AEvent);
    FirstAlignControls();
}

void TPagedChatForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Alt+C closes every kind, whatever its close button says; Alt+S sends.
    if (Conversation::IsAltKey(AEvent, Qt::Key_C)) {
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (Conversation::IsAltKey(AEvent, Qt::Key_S)) {
        SendMessage();
        return;
    }
    // Another key that works the window brings the keyboard to the message box; a key that
    // writes stays with the field it was typed into, whatever that field left unused.
    if (IsDialogKey(AEvent) && !edtInputBox->hasFocus())
        edtInputBox->setFocus();
    TRyChatForm::keyPressEvent(AEvent);
}

void TPagedChatForm::NameActsAsLink()
{
    FNameIsLink = true;
    lblShowName->setCursor(Qt::PointingHandCursor);
    lblShowName->installEventFilter(this);
}

void TPagedChatForm::mousePressEvent(QMouseEvent *AEvent)
{
    // A press a field left unused (on its frame, say) is still the field's.
    if (FNameIsLink && !edtInputBox->hasFocus()
        && PressOnOwnSurface(this, AEvent->position().toPoint()))
        edtInputBox->setFocus();
    TRyChatForm::mousePressEvent(AEvent);
}

void TPagedChatForm::wheelEvent(QWheelEvent *AEvent)
{
    if (FNameIsLink)
        AEvent->accept();
    else
        TRyChatForm::wheelEvent(AEvent);
}

bool TPagedChatForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lblShowName && FNameIsLink
        && (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave)) {
        TUIFont font = lblShowName->Font();
        if (AEvent->type() == QEvent::Enter)
            font.Style |= fsUnderline;
        else
            font.Style &= ~fsUnderline;
        lblShowName->SetFont(font);
    } else if (AWatched == pnlMiddle) {
        if (AEvent->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
            ShowOrHideRightPage();
        } else if (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave) {
            FMiddlePanelMouseOver = AEvent->type() == QEvent::Enter;
            pnlMiddle->update();
        }
    } else if (AWatched == RightPages[rpChatLogs] && AEvent->type() == QEvent::Resize) {
        // Title 28 high on top, the paging bar 26 high at the bottom, the log view between.
        const QRect page = RightPages[rpChatLogs]->contentsRect();
        pnlChatLogs_Top->setGeometry(page.left(), page.top(), page.width(), 28);
        if (btnOpenMsgMng)
            btnOpenMsgMng->setGeometry(page.width() - 112, 3, 108, 22);
        pnlRight_Bottom->setGeometry(page.left(), page.bottom() - 25, page.width(), 26);
        ChatBox_ChatLogs->setGeometry(page.left(), page.top() + 28, page.width(),
                                      page.height() - 28 - 26);
    }
    return TRyChatForm::eventFilter(AWatched, AEvent);
}

// ---- the conversation and its log ----------------------------------------------------------

void TPagedChatForm::AddChatBoxHtml_Warning()
{
    QString icon;
    if (ResourceManager)
        icon = TLocalScheme::Instance().FileToUrl(
            ResourceManager->WebBrowserImageFiles().WarningImage());
    ChatBox->AddHtmlLine(ChatPageScripts::Warning(icon, false));
}

void TPagedChatForm::acChatBox_ClearExecute()
{
    ChatBox->ClearChatItems();
    FOwnBubbles.Clear();
    AddChatBoxHtml_Warning();
}

TChatViewMenu *TPagedChatForm::ViewMenu(TRyDcefChatBox *AView) const
{
    return AView == ChatBox_ChatLogs ? FChatLogsMenu : FChatBoxMenu;
}

void TPagedChatForm::acViewChatLogsExecute()
{
    Guard("acViewChatLogsExecute", [&] {
        if (btnChatLogs->Down()) {
            GetChatLogs();
            ChangeRightActivePage(rpChatLogs);
        } else {
            CloseRightPage(rpChatLogs);
        }
    });
}

void TPagedChatForm::GetChatLogs()
{
    Guard("GetChatLogs", [&] {
        lblTitle->SetCaption(tr("你与 \"%1\" 的聊天记录").arg(lblShowName->Caption()));
        lblTitle->adjustSize();
        ChatBox_ChatLogs->ClearChatItems();
        FPager->DisableLinks();
        int maxPage = 1;
        int count = 0;
        FChatLogsLater = false;
        LoadChatLogsPage(maxPage, count);
        if (!FChatLogsLater)
            FPager->ShowLoaded(maxPage, count);
    });
}

void TPagedChatForm::ChatLogsPageArrived(int AMaxPageIndex, int AMessageCount)
{
    FPager->ShowLoaded(AMaxPageIndex, AMessageCount);
}

// ---- the person's own messages ------------------------------------------------------------

void TPagedChatForm::AddOwnEntry(const QString &AMsgId, const TOwnMessage &AMessage)
{
    ChatBox->AddSendMessage(OwnEntryFace(), OwnEntryName(), 0, QString(),
                            Conversation::TimeText(Now()), AMsgId.toLatin1(), AMessage.Content,
                            AMessage.Font, false,
                            Conversation::OwnPictureLines(AMessage.SuperObjects), false, false, 0);
}

bool TPagedChatForm::SendAndShow(const QString &AMsgId, const TOwnMessage &AMessage)
{
    // Its one bubble is drawn once it left (the pictures made the program's own); the states
    // told meanwhile reach it.
    FOwnBubbles.Expect(AMsgId);
    const std::optional<TSendResult> result = SendOwnMessage(AMsgId, AMessage);
    if (!result) {
        FOwnBubbles.Forget(AMsgId);
        return false;
    }
    AddOwnEntry(AMsgId, AMessage);
    NoteKept(AMsgId, AMessage, *result);
    return true;
}

void TPagedChatForm::NoteKept(const QString &AMsgId, const TOwnMessage &AMessage,
                              TSendResult AResult)
{
    if (AResult == TSendResult::NotKept) {
        TOwnMessage held = AMessage;
        held.Reason = Conversation::NotSavedText();
        FNotSent.insert(AMsgId, held);
        FNotKept.insert(AMsgId);
        FOwnBubbles.SetState(AMsgId, TMessageState::NotSent, held.Reason);
    } else {
        FNotKept.remove(AMsgId);
    }
    Conversation::SetUnsaved(this, int(FNotKept.size()));
}

void TPagedChatForm::ShowOutcome(const TSendOutcome &AOutcome)
{
    Guard("ShowOutcome", [&] {
        AOutcome.Shown = true;
        // Taken, but the log could not keep it: said under it, its mark says it went.
        if (AOutcome.Taken)
            Conversation::TellOutcome(ChatBox, AOutcome.Reason);
        if (AOutcome.State == TMessageState::NotSent) {
            TOwnMessage held =
                FNotSent.value(AOutcome.MsgId, {AOutcome.Content, AOutcome.FontString, QString()});
            if (held.Content.isEmpty())
                held = {AOutcome.Content, AOutcome.FontString, QString()};
            held.Reason = AOutcome.Reason;
            if (!held.Content.isEmpty())
                FNotSent.insert(AOutcome.MsgId, held);
            FNotKept.remove(AOutcome.MsgId);
            Conversation::SetUnsaved(this, int(FNotKept.size()));
            // Not on the page (sent from elsewhere, or the page was emptied): it comes back
            // with its one bubble.
            if (!held.Content.isEmpty())
                FOwnBubbles.Show(AOutcome.MsgId, [&] { AddOwnEntry(AOutcome.MsgId, held); });
        } else if (AOutcome.State == TMessageState::Sent) {
            FNotSent.remove(AOutcome.MsgId);
        }
        if (!FOwnBubbles.SetState(AOutcome.MsgId, AOutcome.State, AOutcome.Reason))
            AOutcome.Shown = false;
    });
}

void TPagedChatForm::ChatBoxResendMessage(const QString &AMsgId)
{
    // The view has already greyed the message's resend link. It goes again under its id;
    // its one bubble shows what becomes of it.
    Guard("ChatBoxResendMessage", [&] {
        const auto held = FNotSent.constFind(AMsgId);
        if (held == FNotSent.cend())
            return;
        const TOwnMessage message = *held;
        const std::optional<TSendResult> result = SendOwnMessage(AMsgId, message);
        if (result) {
            NoteKept(AMsgId, message, *result);
            return;
        }
        // Refused before it could leave (the person was told why): it stays as it was, its
        // link back.
        FOwnBubbles.SetState(AMsgId, TMessageState::NotSent, message.Reason);
    });
}

void TPagedChatForm::closeEvent(QCloseEvent *AEvent)
{
    if (!Conversation::MayDropUnsaved(Conversation::Unsaved(this))) {
        AEvent->ignore();
        return;
    }
    TRyChatForm::closeEvent(AEvent);
}
