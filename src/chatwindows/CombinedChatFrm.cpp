#include "chatwindows/CombinedChatFrm.h"

#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatLayout.h"
#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/CombinedLookupFrm.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Edit.h"
#include "UI/KeyboardHome.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "UI/ZoneView.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "listviews/ZVS_Base.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <mutex>

namespace {

const TLogScope kLog("ChatFrmPageControl", "TfrmChatPageControl");

QPointer<TfrmChatPageControl> gChatPageControl;

// The names by which sheets and hosted windows are found, by conversation kind.
struct TKindNames {
    const char *Sheet;
    const char *Form;
};
const TKindNames &NamesOf(TChatType AChatType)
{
    static const TKindNames names[] = {
        {"ChatFrmTab_", "frmChat_"},
        {"GroupFrmTab_", "frmGroupChat_"},
        {"RoomFrmTab_", "frmRoomChat_"},
    };
    return names[AChatType];
}

QString SheetName(TChatType AChatType, qint32 AId)
{
    return QLatin1String(NamesOf(AChatType).Sheet) + QString::number(AId);
}

QString FormName(TChatType AChatType, qint32 AId)
{
    return QLatin1String(NamesOf(AChatType).Form) + QString::number(AId);
}

// The badge's text: the count, "+" from 100 on.
QString BadgeText(qint32 ACount)
{
    return ACount >= 100 ? QString::number(ACount) + u'+' : QString::number(ACount);
}

QImage ResourceImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QLatin1String(AName)) : QImage();
}

} // namespace

// The conversation list's rows: drawn and hit-tested by the row geometry of the window.
class TZVS_ConversationRows : public TZVS_Base {
public:
    TZVS_ConversationRows(TfrmChatPageControl *AForm) : TZVS_Base(AForm), FForm(AForm)
    {
        SetLogNames("ChatFrmPageControl", "TZVS_ConversationRows");
        FLargeGroupImage = ResourceImage("GroupImages\\group_large.png");
        FLargeRoomImage = ResourceImage("RoomImages\\room_large.png");
        FCloseFrm = ResourceImage("LoginStatus\\png\\Offline.png");
        FFocusCloseFrm = ResourceImage("LoginStatus\\png\\FocusClose.png");
        // The faces are drawn from the session's state of now, so the list is drawn again
        // whenever that changes: a colleague's presence or face, and this side's own sign-in,
        // sign-out and status (a group's or room's picture is grey while signed out).
        const auto repaint = [this](auto...) { Repaint(); };
        SubscribeOtherUsers(repaint, repaint);
        Subscribe(Notices::OnLoginSuccess, "OnClient_LoginSuccessExecute", repaint);
        Subscribe(Notices::OnAfterLogout, "OnClient_AfterLogoutExecute", repaint);
        Subscribe(Notices::OnMainCmdDisconnect, "OnClient_MainCmdDisconnectExecute", repaint);
        Subscribe(Notices::OnChangeLoginStatus, "OnClient_ChangeLoginStatusExecute", repaint);
    }
    ~TZVS_ConversationRows() override { UnInstallBindingEvents(); }

    QSize CloseSize() const
    {
        return FCloseFrm.isNull() ? QSize(16, 16) : FCloseFrm.deviceIndependentSize().toSize();
    }

    // The close button's rectangle, drawn (ADrawn) or hit, in a row of width AW at AY.
    QRect CloseRect(int AW, int AY, bool ADrawn) const
    {
        const QSize c = CloseSize();
        const int top = AY + (TfrmChatPageControl::RowHeight - c.height()) / 2;
        const int right = AW - (ADrawn ? 12 : 10);
        return QRect(QPoint(right - c.width(), top), QPoint(right, top + c.height()));
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            const auto *row = static_cast<TpageControllor *>(AZone->Data);
            if (!row)
                return;
            const TPalette &palette = CurrentPalette();
            const int w = ARect.x() + ARect.width();
            const int y = ARect.y();
            const int cw = CloseSize().width();
            if (row->FUnReadMsgNum > 0) {
                const bool wide = row->FUnReadMsgNum >= 10;
                const QRect badge(QPoint(w - cw - (wide ? 27 : 24), y + 21),
                                  QPoint(w - cw - 10, y + (wide ? 36 : 35)));
                // The plate deep enough for the count's light figures.
                constexpr double TextContrast = 4.5;
                const QColor plate = PlateFor(palette.TextOnAccent, palette.Danger, TextContrast);
                APainter.setPen(QPen(palette.TextOnAccent, 1));
                APainter.setBrush(plate);
                // Wider counts grow the badge to the left, keeping its right edge.
                const QString text = BadgeText(row->FUnReadMsgNum);
                const int textWidth = TextWidth(text, 10);
                QRect drawn = badge;
                if (textWidth + 6 > drawn.width())
                    drawn.setLeft(drawn.right() - textWidth - 6);
                APainter.drawRoundedRect(drawn, drawn.height() / 2.0, drawn.height() / 2.0);
                DrawRowText(APainter, text, 10, palette.TextOnAccent,
                            QRect(drawn.center().x() - textWidth / 2, drawn.top(), textWidth + 2,
                                  drawn.height()),
                            Qt::AlignVCenter);
                // The mark stands under the name, below the badge's line, so that no count
                // is wide enough to cover it.
                if (row->FRemindMe) {
                    const int left = ARect.x() + 60;
                    DrawRowText(APainter,
                                QCoreApplication::translate("TfrmChatPageControl", "有人@我"), 10,
                                palette.Danger, QRect(left, y + 36, w - 12 - left, 16),
                                Qt::AlignVCenter);
                }
            }
            if (row->Sheet && FForm->pageControl_manager->ActivePage() == row->Sheet)
                APainter.fillRect(ARect, WithAlpha(palette.Accent, 40));
            if (AZone->MouseOver() || AZone->MouseDown()) {
                const QImage &close = AZone->HitTestIndex == 0 ? FFocusCloseFrm : FCloseFrm;
                if (!close.isNull())
                    APainter.drawImage(CloseRect(w, y, true), close);
            }
            const int k = FrameCornerSize();
            const QRect frame(ARect.x() + 4, y + 2, 2 * k + 40, 2 * k + 40);
            DrawFrame(APainter, frame, true, AZone->Selected(), APalette);
            const QRect face(ARect.x() + k + 4, y + k + 2, 40, 40);
            DrawPicture(APainter, row, face, AZone->Selected());
            const int nameLeft = ARect.x() + 60;
            DrawRowText(APainter, row->FActualNameOrGroupName, 12, APalette.Text,
                        QRect(nameLeft, y + 5, w - 2 - nameLeft, 20));
        });
    }

    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override
    {
        TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
        if (CloseRect(ARect.x() + ARect.width(), ARect.y(), false).contains(AX, AY))
            AHitTestIndex = 0;
        if (AHitTestIndex == 0) {
            ZoneView()->setToolTip(QCoreApplication::translate("TfrmChatPageControl", "关闭"));
        } else {
            ShowRowButtonHint(-1, QString());
        }
    }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override
    {
        TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
        if (auto *row = static_cast<TpageControllor *>(AZone->Data))
            FForm->ClickRow(row, AHitTestIndex == 0);
    }

    // Rows are added, moved and removed by the window, inside the view's update block.
    template <typename Body> void Change(Body &&ABody) { ChangeZones(ABody); }

private:
    void DrawPicture(QPainter &APainter, const TpageControllor *ARow, const QRect &AFace,
                     bool ASelected)
    {
        const bool signedIn = GlobalClient && GlobalClient->Logined();
        if (ARow->FChatType != ctChatFrm) {
            const QImage &picture =
                ARow->FChatType == ctGroupFrm ? FLargeGroupImage : FLargeRoomImage;
            if (picture.isNull())
                return;
            if (signedIn)
                APainter.drawImage(AFace, picture);
            else
                TSkinHelper::DrawGrayImage(APainter, picture, AFace);
            return;
        }
        // The user as the session knows them now: status, face and client kind stay current.
        TOtherUser *user =
            GlobalClient ? GlobalClient->FindOtherUser(QString::number(ARow->FUserIdOrGroupId))
                         : nullptr;
        if (user) {
            DrawFace(APainter, user, AFace, true, ASelected);
        } else if (ResourceManager) {
            TSkinHelper::DrawGrayImage(APainter, ResourceManager->Man_Large(), AFace);
        }
    }

    TfrmChatPageControl *FForm;
    QImage FLargeGroupImage, FLargeRoomImage, FCloseFrm, FFocusCloseFrm;
};

// ---- the window ---------------------------------------------------------------------------

TfrmChatPageControl::TTimings &TfrmChatPageControl::Timings()
{
    static TTimings timings;
    return timings;
}

TfrmChatPageControl *ChatPageControl()
{
    return gChatPageControl.data();
}

TfrmChatPageControl::TfrmChatPageControl(QWidget *AOwner) : TRyToolForm(AOwner)
{
    InitFormParams();
    // A window of its own in the task bar, as the conversations it holds would have.
    FShowInTaskBar = true;
    ApplyFormParams();
    SetBorderStyle(bsSizeable);
    ResetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tolva"));
    setObjectName(QStringLiteral("frmChatPageControl"));
    FShakeWindowTimer.setInterval(Timings().ShakeInterval);
    connect(&FShakeWindowTimer, &QTimer::timeout, this,
            [this] { kLog.Guard("OnShakeWindowTimer", [&] { OnShakeWindowTimer(); }); });
    InitControls();
    LoadResources();
}

TfrmChatPageControl::~TfrmChatPageControl()
{
    // Its rows go before the window itself: nothing asks it for a box any more.
    KeyboardHome::Set(this, std::function<QWidget *()>());
    if (FPopupForm_LookupResult) {
        TfrmPageControlForm_LookupResult *popup = FPopupForm_LookupResult;
        FPopupForm_LookupResult = nullptr;
        disconnect(popup, nullptr, this, nullptr);
        FreePopupForm(popup);
    }
    // The hosted windows go with the window: their rows must not be looked at any more.
    for (const auto &row : FRows) {
        if (row->Form)
            disconnect(row->Form, nullptr, this, nullptr);
    }
    if (gChatPageControl == this)
        gChatPageControl = nullptr;
}

void TfrmChatPageControl::InitControls()
{
    TChatOptions *options = GlobalClient ? GlobalClient->Config()->ChatOptions() : nullptr;
    ResizeClient(QSize(options ? options->DisplayFrmWidth() : 750,
                       options ? options->DisplayFrmHeight() : 550));
    const QRect client = contentsRect();

    pnlLeft = new TRyPanel(this);
    pnlLeft->setGeometry(client.left(), client.top(), LeftWidth, client.height());
    pnlLookupBar = new TRyPanel(pnlLeft);
    pnlLookupBar->setGeometry(4, 4, LeftWidth - 8, 25);
    pnlLookupBar->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        pnlLookupBarCustomPaint(APainter, ARect);
    });
    edtLookupText = new TRyEdit(pnlLookupBar);
    edtLookupText->setGeometry(24, 5, pnlLookupBar->width() - 30, 16);
    edtLookupText->SetBorderEanbled(false);
    edtLookupText->SetTransparent(true);
    edtLookupText->SetInputHint(tr("搜索联系人"));
    edtLookupText->setAccessibleName(tr("搜索联系人"));
    LimitToField(edtLookupText, TTextField::LookupText);
    QFont font(TChatOptions::InterfaceFontName());
    font.setPointSize(9);
    edtLookupText->setFont(font);
    edtLookupText->installEventFilter(this);
    // The panel draws the box a person sees around the edit.
    KeyboardHome::FrameField(pnlLookupBar, edtLookupText);
    connect(edtLookupText, &QLineEdit::textChanged, this,
            [this] { kLog.Guard("edtLookupTextChange", [&] { edtLookupTextChange(); }); });

    zv_left = new TRyZoneView(pnlLeft);
    zv_left->setGeometry(0, 33, LeftWidth, client.height() - 33);
    zv_left->setAccessibleName(tr("会话列表"));
    FRowSource = new TZVS_ConversationRows(this);
    FRowSource->SetZoneView(zv_left);

    pageControl_manager = new TRyPageControl(this);
    pageControl_manager->SetTabHeight(0);
    pageControl_manager->setGeometry(client.left() + LeftWidth, client.top(),
                                     client.width() - LeftWidth, client.height());
    FLeftColumnWidth = SheetWidth() - ChatLayout::ChatRightPages()[0].NominalWidth;
    // The window's own controls (the list, the sheets' frame) give the keys to the
    // conversation in front; each hosted conversation keeps its own box.
    KeyboardHome::Set(this, [this]() -> QWidget * {
        TpageControllor *row = ActiveRow();
        return row && row->Form && row->InputBox ? row->InputBox(row->Form) : nullptr;
    });
}

void TfrmChatPageControl::LoadResources()
{
    TRyToolForm::LoadResources();
    FLookupBar_Background =
        GetStyleImageByName(QStringLiteral("MainForm\\LookupBar\\Background.png"));
    FLookupBar_Button = GetStyleImageByName(QStringLiteral("MainForm\\LookupBar\\Button.png"));
    if (pnlLookupBar)
        pnlLookupBar->update();
}

void TfrmChatPageControl::resizeEvent(QResizeEvent *AEvent)
{
    TRyToolForm::resizeEvent(AEvent);
    if (!pageControl_manager)
        return;
    const QRect client = contentsRect();
    pnlLeft->setGeometry(client.left(), client.top(), LeftWidth, client.height());
    zv_left->setGeometry(0, 33, LeftWidth, client.height() - 33);
    pageControl_manager->setGeometry(client.left() + LeftWidth, client.top(),
                                     client.width() - LeftWidth, client.height());
    // A size the person gave the window: the conversation columns take it up.
    if (!FFitting && !isMaximized() && !isFullScreen()) {
        const TpageControllor *row = ActiveRow();
        FLeftColumnWidth =
            SheetWidth()
            - (row ? int(row->FRightPageWidth) : ChatLayout::ChatRightPages()[0].NominalWidth);
    }
}

void TfrmChatPageControl::ShowSheet(TRyTabSheet *ASheet)
{
    pageControl_manager->SetActivePage(ASheet);
    FitToActiveRow();
    const TpageControllor *row = ActiveRow();
    QString title = row && row->Form ? row->Form->windowTitle() : QString();
    if (title.isEmpty() && row)
        title = row->FActualNameOrGroupName;
    setWindowTitle(title.isEmpty() ? QStringLiteral("Tolva") : title);
}

int TfrmChatPageControl::SheetWidth() const
{
    return pageControl_manager->DisplayRect().width();
}

void TfrmChatPageControl::FitToActiveRow()
{
    const TpageControllor *row = ActiveRow();
    if (!row || !row->RightPageKnown)
        return;
    const int right = int(row->FRightPageWidth);
    // Everything of the window but the sheets: the list on the left and the frame.
    const int outside = width() - contentsRect().width() + LeftWidth
                        + (pageControl_manager->width() - SheetWidth());
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const int least = std::min(outside + ChatLayout::MinLeftWidth + right, area.width());
    // As low as a conversation window gets on its own.
    const int outsideHeight = height() - contentsRect().height()
                              + (pageControl_manager->height()
                                 - pageControl_manager->DisplayRect().height());
    const int lowest =
        std::min(outsideHeight + ChatLayout::FirstClientSize.height(), area.height());
    const bool sized = !isMaximized() && !isFullScreen();
    const int target =
        std::clamp(outside + std::max(FLeftColumnWidth, ChatLayout::MinLeftWidth) + right, least,
                   std::max(least, area.width()));
    FFitting = true;
    // Wider than the room to the right: the window first moves left to stay on the screen,
    // and goes back once it narrows again.
    if (sized && isVisible()) {
        const QPoint place = FPlace.Place(pos(), target, area);
        if (place != pos())
            move(place);
    }
    setMinimumSize(least, lowest);
    if (sized && target != width())
        resize(target, height());
    FFitting = false;
}

void TfrmChatPageControl::SetRightWidth(const QWidget *AForm, int ARightWidth)
{
    TpageControllor *row = RowOfForm(AForm);
    if (!row)
        return;
    row->FRightPageWidth = quint32(std::max(0, ARightWidth));
    row->RightPageKnown = true;
    if (row == ActiveRow())
        FitToActiveRow();
}

void TfrmChatPageControl::pnlLookupBarCustomPaint(QPainter &APainter, const QRect &ARect)
{
    if (FLookupBar_Background.isNull()) {
        // Without the style's frame the bar is a plain rounded box, so the edit reads as one.
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(CurrentPalette().EditBorder);
        APainter.setBrush(CurrentPalette().Paper);
        APainter.drawRoundedRect(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    } else {
        TSkinHelper::DrawButton(APainter, FLookupBar_Background, ARect, 8);
    }
    if (!FLookupBar_Button.isNull())
        APainter.drawImage(ARect.left() + 5, ARect.top() + 5, FLookupBar_Button);
}

// ---- conversations ------------------------------------------------------------------------

QWidget *TfrmChatPageControl::HostedForm(TChatType AChatType, qint32 AId) const
{
    const TpageControllor *row = Row(AChatType, AId);
    return row ? row->Form.data() : nullptr;
}

TpageControllor *TfrmChatPageControl::Row(TChatType AChatType, qint32 AId) const
{
    for (const auto &row : FRows) {
        if (row->FChatType == AChatType && row->FUserIdOrGroupId == AId)
            return row.get();
    }
    return nullptr;
}

TpageControllor *TfrmChatPageControl::RowOfForm(const QWidget *AForm) const
{
    for (const auto &row : FRows) {
        if (row->Form == AForm)
            return row.get();
    }
    return nullptr;
}

QList<TpageControllor *> TfrmChatPageControl::Rows() const
{
    QList<TpageControllor *> rows;
    std::lock_guard lock(zv_left->Lock());
    const TZoneList &zones = zv_left->ActivePage()->Zones();
    for (int i = 0; i < zones.Count(); ++i)
        rows << static_cast<TpageControllor *>(zones.Items(i)->Data);
    return rows;
}

TpageControllor *TfrmChatPageControl::ActiveRow() const
{
    for (const auto &row : FRows) {
        if (row->Sheet && row->Sheet == pageControl_manager->ActivePage())
            return row.get();
    }
    return nullptr;
}

void TfrmChatPageControl::CreateTabSheet(const THostedConversation &AConversation)
{
    if (TpageControllor *row = Row(AConversation.ChatType, AConversation.Id); row && row->Form) {
        row->Form->show();
        if (AConversation.Opened)
            AConversation.Opened(row->Form);
        ActivateRow(row);
        return;
    }
    auto *sheet = new TRyTabSheet(pageControl_manager);
    sheet->setObjectName(SheetName(AConversation.ChatType, AConversation.Id));
    sheet->SetPageControl(pageControl_manager);
    sheet->SetCaption(AConversation.Caption);
    sheet->SetTabVisible(false);
    TRyChatForm *form = nullptr;
    try {
        form = AConversation.Make ? AConversation.Make(this) : nullptr;
    } catch (const std::exception &error) {
        kLog.LogText(QString::fromUtf8(error.what()), "CreateTabSheet");
    }
    if (!form) {
        delete sheet;
        return;
    }
    form->setObjectName(FormName(AConversation.ChatType, AConversation.Id));
    // Without border on the sheet, filling it.
    form->SetBorderStyle(bsNone);
    form->setParent(sheet, Qt::Widget);
    // The sheet sets the window's size; the window's own limits are the combined window's.
    form->setMinimumSize(0, 0);
    form->setGeometry(sheet->rect());
    sheet->installEventFilter(this);
    if (AConversation.MiddlePanel) {
        if (QWidget *middle = AConversation.MiddlePanel(form))
            middle->setEnabled(false);
    }
    auto row = std::make_unique<TpageControllor>();
    row->FUserIdOrGroupId = AConversation.Id;
    row->FChatType = AConversation.ChatType;
    row->FActualNameOrGroupName = AConversation.Caption;
    row->Form = form;
    row->FormId = form;
    row->Sheet = sheet;
    row->InputBox = AConversation.InputBox;
    TpageControllor *added = row.get();
    FRows.push_back(std::move(row));
    connect(form, &QObject::destroyed, this, &TfrmChatPageControl::OnHostedFormDestroyed);
    // The hosted window names its conversation as it is now (a renamed group, a colleague's
    // new name): the row, the sheet and, while in front, this window follow it.
    connect(form, &QWidget::windowTitleChanged, this,
            [this, form](const QString &ATitle) { OnHostedTitleChanged(form, ATitle); });
    FRowSource->Change([&](TZoneList &AZones) {
        TZone *zone = AZones.Add();
        zone->SetHeight(RowHeight);
        zone->Data = added;
    });
    form->show();
    if (AConversation.Opened)
        AConversation.Opened(form);
    ShowSheet(sheet);
    FocusInputBox(added);
    zv_left->GetTotalZoneHeight(true);
    zv_left->ScrollDown(10000);
    zv_left->RedrawView();
}

void TfrmChatPageControl::ShowRow(TpageControllor *ARow)
{
    // What the person now sees is read: the count and the mention mark go.
    ARow->FUnReadMsgNum = 0;
    ARow->FRemindMe = false;
    if (ARow->Sheet)
        ShowSheet(ARow->Sheet);
    FocusInputBox(ARow);
}

void TfrmChatPageControl::ActivateRow(TpageControllor *ARow)
{
    ShowRow(ARow);
    ScrollToRow(int(Rows().indexOf(ARow)));
    zv_left->RedrawView();
}

void TfrmChatPageControl::FocusInputBox(TpageControllor *ARow)
{
    if (!isVisible() || !ARow || !ARow->Form)
        return;
    QWidget *box = ARow->InputBox ? ARow->InputBox(ARow->Form) : nullptr;
    (box ? box : ARow->Form.data())->setFocus(Qt::OtherFocusReason);
}

void TfrmChatPageControl::ScrollToRow(int AIndex)
{
    if (AIndex < 0)
        return;
    // The rows are laid out first, so that the list knows whether it scrolls at all.
    zv_left->GetTotalZoneHeight(true);
    const int visible = zv_left->height() / RowHeight;
    if (AIndex < visible) {
        zv_left->ScrollUp(10000);
        return;
    }
    const int target = (AIndex - visible + 1) * RowHeight;
    const int position = zv_left->ActivePage()->VertScrollBtn_Position();
    if (position < target)
        zv_left->ScrollDown(target - position);
    else
        zv_left->ScrollUp(position - target);
}

void TfrmChatPageControl::ClickRow(TpageControllor *ARow, bool AOnClose)
{
    if (!AOnClose) {
        ShowRow(ARow);
        zv_left->RedrawView();
        return;
    }
    // The hosted window closes as it does by its own button, once the click is handled (the
    // view still holds the row's zone); its row and sheet follow it (OnHostedFormDestroyed).
    // Its own close asks before a message only it holds goes.
    QPointer<QWidget> form = ARow->Form;
    QTimer::singleShot(0, this, [form] {
        if (form)
            form->close();
    });
}

void TfrmChatPageControl::OnHostedFormDestroyed(QObject *AForm)
{
    for (const auto &row : FRows) {
        if (row->FormId == AForm) {
            RemoveRow(row.get());
            return;
        }
    }
}

void TfrmChatPageControl::OnHostedTitleChanged(const QWidget *AForm, const QString &ATitle)
{
    TpageControllor *row = RowOfForm(AForm);
    if (!row || ATitle.isEmpty() || row->FActualNameOrGroupName == ATitle)
        return;
    row->FActualNameOrGroupName = ATitle;
    if (row->Sheet)
        row->Sheet->SetCaption(ATitle);
    if (ActiveRow() == row)
        setWindowTitle(ATitle);
    zv_left->RedrawView();
}

void TfrmChatPageControl::RemoveRow(TpageControllor *ARow)
{
    TRyTabSheet *sheet = ARow->Sheet;
    ARow->Sheet = nullptr;
    FRowSource->Change([&](TZoneList &AZones) {
        for (int i = 0; i < AZones.Count(); ++i) {
            if (AZones.Items(i)->Data == ARow) {
                AZones.Delete(i);
                break;
            }
        }
    });
    FRows.erase(std::find_if(FRows.begin(), FRows.end(),
                             [ARow](const auto &AHeld) { return AHeld.get() == ARow; }));
    // The hosted window may still be going down inside its sheet: the sheet goes after it.
    if (sheet) {
        sheet->hide();
        sheet->deleteLater();
    }
    if (FRows.empty()) {
        // The last conversation takes the window with it, once the click is handled.
        if (gChatPageControl == this)
            gChatPageControl = nullptr;
        hide();
        deleteLater();
        return;
    }
    // The first row comes in front, as read as any row brought forward; the keys go on to
    // its conversation, never to the search box, and the list shows it, wherever it was
    // scrolled.
    if (TpageControllor *first = Rows().value(0))
        ActivateRow(first);
    zv_left->RedrawView();
}

void TfrmChatPageControl::MoveRowToTop(TpageControllor *ARow)
{
    FRowSource->Change([&](TZoneList &AZones) {
        for (int i = 0; i < AZones.Count(); ++i) {
            if (AZones.Items(i)->Data == ARow) {
                AZones.Move(i, 0);
                break;
            }
        }
    });
    // The row that moved is where the person looks next: the list goes up to it.
    ScrollToRow(0);
}

void TfrmChatPageControl::NoteReceived(QWidget *AForm, bool AMention)
{
    TpageControllor *row = RowOfForm(AForm);
    if (!row)
        return;
    MoveRowToTop(row);
    if (pageControl_manager->ActivePage() != row->Sheet) {
        ++row->FUnReadMsgNum;
        row->FRemindMe = row->FRemindMe || AMention;
    }
    if (!isActiveWindow())
        QApplication::alert(this);
    zv_left->RedrawView();
}

void TfrmChatPageControl::NoteSent(QWidget *AForm)
{
    if (TpageControllor *row = RowOfForm(AForm)) {
        MoveRowToTop(row);
        zv_left->RedrawView();
    }
}

void TfrmChatPageControl::setTrueRightWidth()
{
    zv_left->BeginUpdate();
    {
        std::lock_guard lock(zv_left->Lock());
        quint32 widest = 0;
        for (const auto &row : FRows)
            widest = std::max(widest, row->FRightPageWidth);
        FRightPageControlWidth = int(widest);
    }
    zv_left->EndUpdate();
}

bool TfrmChatPageControl::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A hosted window fills its sheet as the window is sized.
    if (AEvent->type() == QEvent::Resize) {
        for (const auto &row : FRows) {
            if (row->Sheet == AWatched && row->Form)
                row->Form->setGeometry(row->Sheet->rect());
        }
    } else if (AWatched == edtLookupText && AEvent->type() == QEvent::MouseButtonPress) {
        kLog.Guard("edtLookupTextClick", [&] { edtLookupTextChange(); });
    }
    return TRyToolForm::eventFilter(AWatched, AEvent);
}

void TfrmChatPageControl::closeEvent(QCloseEvent *AEvent)
{
    if (!Conversation::MayDropUnsaved(Conversation::UnsavedInAll())) {
        AEvent->ignore();
        return;
    }
    kLog.Guard("FormClose", [&] {
        // Each hosted conversation closes as it does on its own (the keep-transfers notice,
        // the end of the typing status), then every conversation window goes with the
        // window, hosted or not.
        QList<QPointer<QWidget>> hosted;
        for (const auto &row : FRows)
            hosted << row->Form;
        // The person has said the unsaved messages may go: no conversation asks again.
        for (const QPointer<QWidget> &form : hosted) {
            if (!form)
                continue;
            Conversation::SetUnsaved(form, 0);
            form->close();
        }
        CloseAllChatForms();
        const TChatWindowCommands &commands = ChatWindowCommands();
        if (commands.CloseAllGroupChatForms)
            commands.CloseAllGroupChatForms();
        if (commands.CloseAllRoomChatForms)
            commands.CloseAllRoomChatForms();
    });
    if (gChatPageControl == this)
        gChatPageControl = nullptr;
    TRyToolForm::closeEvent(AEvent);
}

// ---- shake --------------------------------------------------------------------------------

void TfrmChatPageControl::ShakeWindow()
{
    if (FShakeWindowTimer.isActive())
        return;
    update();
    FShakeWindowFlag = 0;
    FShakeWindowLoop = 3;
    FShakeWindowSrcLeft = x();
    FShakeWindowSrcTop = y();
    FShakeWindowTimer.start();
}

void TfrmChatPageControl::OnShakeWindowTimer()
{
    const QPoint origin(FShakeWindowSrcLeft, FShakeWindowSrcTop);
    move(TfrmChat::ShakePosition(FShakeWindowFlag, FShakeWindowLoop, origin));
    if (++FShakeWindowFlag > 7) {
        FShakeWindowFlag = 0;
        FShakeWindowLoop = std::max(0, FShakeWindowLoop - 1);
    }
    if (FShakeWindowLoop == 0) {
        move(origin);
        FShakeWindowTimer.stop();
    }
}

// ---- search box ---------------------------------------------------------------------------

void TfrmChatPageControl::edtLookupTextChange()
{
    if (FLookupTextQuiet)
        return;
    const QString text = edtLookupText->text().trimmed();
    if (!FPopupForm_LookupResult) {
        FPopupForm_LookupResult = new TfrmPageControlForm_LookupResult(this);
        FPopupForm_LookupResult->SetOnSelectItem([this](QObject *, int ATag, void *AItem) {
            OnLookupResultPopupFormSelectItem(ATag, AItem);
        });
        connect(FPopupForm_LookupResult, &TRyBasePopupForm::PopupClosed, this,
                &TfrmChatPageControl::OnLookupResultPopupFormDestroy);
    }
    const QPoint below = pnlLookupBar->mapToGlobal(QPoint(0, pnlLookupBar->height()));
    FPopupForm_LookupResult->SetListHeight(zv_left->height());
    FPopupForm_LookupResult->resize(std::max(pnlLookupBar->width(), 221),
                                    FPopupForm_LookupResult->height());
    FPopupForm_LookupResult->SetInputText(text);
    if (!text.isEmpty() && !FPopupForm_LookupResult->isVisible())
        FPopupForm_LookupResult->PopupAt(QPoint(below.x(), below.y() + 4));
}

void TfrmChatPageControl::OnLookupResultPopupFormSelectItem(int ATag, void *AItem)
{
    using L = TfrmPageControlForm_LookupResult;
    const TChatWindowCommands &commands = ChatWindowCommands();
    if (ATag == L::ltDepartUser || ATag == L::ltContact) {
        const qint32 userId = static_cast<TOtherUser *>(AItem)->UserId();
        const bool self = GlobalClient && GlobalClient->CurrentUser()->UserId() == userId;
        if (!self)
            OpenChatForm(userId, false);
        else if (commands.OpenMyDeviceForm)
            commands.OpenMyDeviceForm();
        else
            kLog.LogText(QStringLiteral("no own-devices window to open"),
                         "OnLookupResultPopupFormSelectItem");
    } else if (ATag == L::ltGroup && commands.OpenGroupChatForm) {
        commands.OpenGroupChatForm(static_cast<TGroup *>(AItem)->GroupId());
    } else if (ATag == L::ltRoom && commands.OpenRoomChatForm) {
        commands.OpenRoomChatForm(static_cast<TRoom *>(AItem)->RoomId());
    }
}

void TfrmChatPageControl::OnLookupResultPopupFormDestroy()
{
    FPopupForm_LookupResult = nullptr;
    // Emptying the box must not open a new popup.
    FLookupTextQuiet = true;
    edtLookupText->clear();
    edtLookupText->update();
    FLookupTextQuiet = false;
}

void TfrmChatPageControl::BringForward(TpageControllor *ARow)
{
    if (isMinimized())
        showNormal();
    MoveRowToTop(ARow);
    ActivateRow(ARow);
}

// ---- unit routines ------------------------------------------------------------------------

void ClosePageControlForms()
{
    std::lock_guard lock(FormListLock());
    TfrmChatPageControl *form = gChatPageControl.data();
    gChatPageControl = nullptr;
    try {
        delete form;
    } catch (const std::exception &error) {
        kLog.LogText(QString::fromUtf8(error.what()), "ClosePageControlForms");
    }
}

namespace CombinedChat {

bool Enabled()
{
    return GlobalClient && GlobalClient->Config()->ChatOptions()->ShowCombineChatFrm();
}

TfrmChatPageControl *HostOf(const QWidget *AForm)
{
    TfrmChatPageControl *host = gChatPageControl.data();
    return host && AForm && host->RowOfForm(AForm) ? host : nullptr;
}

void Open(const THostedConversation &AConversation)
{
    std::lock_guard lock(FormListLock());
    TfrmChatPageControl *host = gChatPageControl.data();
    if (host) {
        host->CreateTabSheet(AConversation);
        if (host->Rows().isEmpty())
            return;
        QWidget *form = host->HostedForm(AConversation.ChatType, AConversation.Id);
        Conversation::Raise(host,
                            form && AConversation.InputBox ? AConversation.InputBox(form) : form);
        return;
    }
    host = new TfrmChatPageControl();
    gChatPageControl = host;
    host->CreateTabSheet(AConversation);
    if (host->Rows().isEmpty()) {
        // The conversation could not be opened: no empty window stays behind.
        gChatPageControl = nullptr;
        delete host;
        return;
    }
    host->show();
    // Centred at the size its first conversation gave it as it was laid out.
    Conversation::Centre(host);
    QWidget *form = host->HostedForm(AConversation.ChatType, AConversation.Id);
    if (form && AConversation.InputBox) {
        if (QWidget *box = AConversation.InputBox(form))
            box->setFocus();
    }
}

bool BringForward(QWidget *AForm)
{
    TfrmChatPageControl *host = HostOf(AForm);
    if (!host)
        return false;
    host->BringForward(host->RowOfForm(AForm));
    return true;
}

void NoteReceived(QWidget *AForm, bool AMention)
{
    if (TfrmChatPageControl *host = HostOf(AForm))
        host->NoteReceived(AForm, AMention);
}

void NoteSent(QWidget *AForm)
{
    if (TfrmChatPageControl *host = HostOf(AForm))
        host->NoteSent(AForm);
}

} // namespace CombinedChat
