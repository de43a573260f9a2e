#include "conversations/MultiSendFrm.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "chatwindows/ChatColumns.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatPageScripts.h"
#include "chatwindows/ConversationCommon.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/OtherUser.h"
#include "core/Request.h"
#include "core/SizeText.h"
#include "core/TelephoneNumber.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "listviews/ZVS_Base.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "peer/FileTrans.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

const TLogScope kLog("MultiSendFrm", "TfrmMultiSend");

constexpr int RecipientHeight = 28;
constexpr int FileHeight = 56;

QList<TfrmMultiSend *> &OpenForms()
{
    static QList<TfrmMultiSend *> forms;
    return forms;
}

qint32 Me()
{
    return GlobalClient ? GlobalClient->CurrentUser()->UserId() : 0;
}

QString OwnFace()
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    return TfrmChat::getLocalFacePath(me->FaceFile(), me->Sex());
}

// A recipient's number is read by the one telephone rule: "138-0013-8000" and a leading zero
// are numbers, as the SMS window and the server take them.
bool IsNumber(const QString &AText)
{
    return IsTelephoneNumber(AText);
}

} // namespace

// ---- the two zone views -------------------------------------------------------------------

// A list whose rows end in a "移除" link: the accent frame around the list, the link that is
// underlined and takes the pointing hand while the mouse is over it, and its click, which
// removes the row's thing once the click has been handled. The kinds differ in how far below
// a row's top the link stands and in what the row stands for.
class TRemoveLinkList : public TZVS_Base {
public:
    TRemoveLinkList(TfrmMultiSend *AForm, TRyZoneView *AView, int ALinkTop)
        : TZVS_Base(AView), FForm(AForm), FLinkTop(ALinkTop)
    {
        SetLogNames("MultiSendFrm", "TfrmMultiSend");
        SetZoneView(AView);
    }

    void Change(const std::function<void(TZoneList &)> &AChange) { ChangeZones(AChange); }

    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override
    {
        TZVS_Base::OnDrawClient(ASender, APainter, ARect);
        APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
        APainter.drawRect(ZoneView()->rect().adjusted(0, 0, -1, -1));
    }

    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override
    {
        TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
        const bool onLink = LinkRect(ARect).contains(AX, AY);
        AHitTestIndex = onLink ? 1 : 0;
        if ((onLink ? AZone : nullptr) != FHot) {
            FHot = onLink ? AZone : nullptr;
            ZoneView()->setCursor(onLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
            ZoneView()->update();
        }
    }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override
    {
        TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
        if (AHitTestIndex != 1)
            return;
        FHot = nullptr;
        // The zone goes once its click has been handled.
        QTimer::singleShot(0, FForm, Remover(AZone));
    }

protected:
    // What removes the row's thing from the window; it runs after the click.
    virtual std::function<void()> Remover(TZone *AZone) = 0;

    // Draws "移除" in the link colour, underlined while the mouse is over it.
    void DrawRemoveLink(QPainter &APainter, TZone *AZone, const QRect &ARow,
                        const TListPalette &APalette) const
    {
        QFont font = APainter.font();
        font.setPixelSize(12);
        font.setUnderline(AZone == FHot);
        APainter.save();
        APainter.setFont(font);
        APainter.setPen(APalette.Link);
        APainter.drawText(LinkRect(ARow), Qt::AlignLeft | Qt::AlignTop, QObject::tr("移除"));
        APainter.restore();
    }

    TfrmMultiSend *FForm;

private:
    // From 32 to 6 pixels before the row's right edge, 16 high.
    QRect LinkRect(const QRect &ARow) const
    {
        return QRect(ARow.right() - 32, ARow.top() + FLinkTop, 26, 16);
    }

    int FLinkTop;
    TZone *FHot = nullptr;
};

// The recipients: a face (or the entry's picture), the name, and "移除" at the right end.
class TMultiSendRecipients : public TRemoveLinkList {
public:
    TMultiSendRecipients(TfrmMultiSend *AForm, TRyZoneView *AView)
        : TRemoveLinkList(AForm, AView, 4)
    {
        if (ResourceManager)
            FEntryImage =
                ResourceManager->GetImageByName(QStringLiteral("AddressListView\\User.png"));
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            const int side = 2 * FrameCornerSize() + 20;
            const QRect frame(ARect.left() + 4, ARect.top() + (ARect.height() - side) / 2, side,
                              side);
            DrawFrame(APainter, frame, false, AZone->Selected(), APalette);
            const QRect face(frame.left() + (side - 20) / 2, frame.top() + (side - 20) / 2, 20,
                             20);
            if (AZone->Tag == TfrmMultiSend::zkUser) {
                if (TOtherUser *user = TfrmMultiSend::UserOf(AZone))
                    DrawFace(APainter, user, face, false, AZone->Selected());
            } else if (!FEntryImage.isNull()) {
                APainter.drawImage(QRect(face.left() + 2, face.top() + 2, 16, 16), FEntryImage);
            }
            const int left = frame.right() + 6;
            DrawRowText(APainter, AZone->ZoneName(), 12, APalette.Text,
                        QRect(left, ARect.top(), ARect.right() - 36 - left, ARect.height()),
                        Qt::AlignVCenter);
            DrawRemoveLink(APainter, AZone, ARect, APalette);
        });
    }

    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override
    {
        TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
        if (AHitTestIndex == 0)
            FOnView(AZone);
    }

    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override
    {
        TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
        FOnPopup(AZone);
    }

    std::function<void(TZone *)> FOnView;
    std::function<void(TZone *)> FOnPopup;

protected:
    std::function<void()> Remover(TZone *AZone) override
    {
        return [form = FForm, AZone] { form->RemoveRecipient(AZone); };
    }

private:
    QImage FEntryImage;
};

// The files: the icon, the name, "文件大小: " and the size, and "移除" at the right end.
class TMultiSendFileList : public TRemoveLinkList {
public:
    TMultiSendFileList(TfrmMultiSend *AForm, TRyZoneView *AView) : TRemoveLinkList(AForm, AView, 8)
    {
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            const auto *file = static_cast<const TTempFileItemInfo *>(AZone->Data);
            const QRect icon(ARect.left() + 4, ARect.top() + (ARect.height() - 48) / 2, 48, 48);
            file->Icon.paint(&APainter, icon);
            const int x = ARect.left() + 4 + 54;
            const int width = ARect.right() - 36 - x;
            DrawRowText(APainter, file->Name, 12, APalette.Text,
                        QRect(x, ARect.top() + 8, width, 16));
            DrawRowText(APainter, QObject::tr("文件大小: ") + file->SizeText, 11, APalette.Muted,
                        QRect(x, ARect.top() + 24, width, 16));
            DrawRemoveLink(APainter, AZone, ARect, APalette);
        });
    }

protected:
    // The file is found by its record when the click has been handled: the zone may be gone.
    std::function<void()> Remover(TZone *AZone) override
    {
        const auto *file = static_cast<const TTempFileItemInfo *>(AZone->Data);
        return [form = FForm, file] {
            const auto &files = form->Files();
            for (size_t i = 0; i < files.size(); ++i) {
                if (files[i].get() == file) {
                    form->RemoveFile(int(i));
                    return;
                }
            }
        };
    }
};

// ---- unit routines ------------------------------------------------------------------------

void OpenMultiSendForm(const QString &ACaption, const QString &APrompt, const QString &AUserIds,
                       const QString &AAddrLstItemIds, const QString &AMode)
{
    kLog.Guard("OpenMultiSendForm", [&] {
        auto *form = new TfrmMultiSend();
        form->setWindowTitle(ACaption);
        form->SetPrompt(APrompt);
        form->SetMode(TfrmMultiSend::ModeOf(AMode));
        form->AddUsers(AUserIds);
        form->AddEntries(AAddrLstItemIds);
        form->show();
        form->raise();
        form->activateWindow();
        form->edtInputBox->setFocus();
    });
}

void CloseAllMultiSendForms()
{
    const QList<TfrmMultiSend *> forms = OpenForms();
    OpenForms().clear();
    for (TfrmMultiSend *form : forms)
        kLog.Guard("CloseAllMultiSendForms", [&] { delete form; });
}

QList<TfrmMultiSend *> MultiSendForms()
{
    return OpenForms();
}

// ---- the pure rules -----------------------------------------------------------------------

TMultiSendMode TfrmMultiSend::ModeOf(const QString &AText)
{
    const struct {
        const char *Name;
        TMultiSendMode Mode;
    } modes[] = {{"SendMessage", msmMessage},
                 {"SendSMS", msmSMS},
                 {"SendFiles", msmFiles},
                 {"SendDirs", msmDirs}};
    for (const auto &mode : modes) {
        if (AText.compare(QLatin1String(mode.Name), Qt::CaseInsensitive) == 0)
            return mode.Mode;
    }
    return msmMessage;
}

bool TfrmMultiSend::ParseNumbers(const QString &AText, QStringList &ANumbers)
{
    ANumbers.clear();
    QString text = AText.trimmed();
    text.replace(QChar(0xFF0C), QLatin1Char(','));
    text.remove(QLatin1Char(' '));
    if (text.isEmpty())
        return true;
    QStringList numbers;
    for (const QString &part : text.split(QLatin1Char(','))) {
        if (!IsTelephoneNumber(part))
            return false;
        numbers << part;
    }
    ANumbers = numbers;
    return true;
}

QString TfrmMultiSend::NumberOf(const QString &AMobile, const QString &AMobile2)
{
    const QString first = AMobile.trimmed();
    return first.isEmpty() ? AMobile2.trimmed() : first;
}

TfrmMultiSend::TChooseFiles &TfrmMultiSend::ChooseFiles()
{
    static TChooseFiles choose = [](QWidget *AParent, bool AFolder) {
        if (AFolder) {
            const QString folder = QFileDialog::getExistingDirectory(
                AParent, QObject::tr("请选择一个文件夹:"), TGlobalClient::GetDocumentsPath());
            return folder.isEmpty() ? QStringList() : QStringList{folder};
        }
        return QFileDialog::getOpenFileNames(
            AParent, QString(), QString(), QObject::tr("所有文件(*.*)") + QStringLiteral(" (*)"));
    };
    return choose;
}

// ---- construction -------------------------------------------------------------------------

TfrmMultiSend::TfrmMultiSend(QWidget *AParent) : TRyToolForm(AParent)
{
    OpenForms().append(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ResetBorderIcons(biSystemMenu);
    ResizeClient(QSize(610, 413));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    move(screen.center() - QPoint(width() / 2, height() / 2));
    CreateControls();
    FInput = new TChatInput(this, edtInputBox, btnSendKey,
                            {[this] { btnOKClick(); }, [](const QString &) {}});
    // Enter always sends here, whatever the modifiers; the box never gets its line break.
    edtInputBox->installEventFilter(this);
    FRecipients = new TMultiSendRecipients(this, zvUsers);
    FRecipients->FOnView = [this](TZone *AZone) { ViewRecipient(AZone); };
    FRecipients->FOnPopup = [this](TZone *AZone) {
        FPopupZone = AZone;
        pmUsers->Popup(QCursor::pos());
    };
    FFileList = new TMultiSendFileList(this, zvFiles);
    // What became of each message or SMS after it left is told under the text, by its
    // recipient.
    connect(ChatBox, &TRyDcefChatBox::OnResendMessage, this,
            [this](const QString &AMsgId) { ResendRows(AMsgId); });
    FOutcomes.push_back(Notices::OnSendOutcome.Subscribe([this](const TSendOutcome *AOutcome) {
        if (FSent.contains(AOutcome->MsgId))
            OnRowState(*AOutcome);
    }));
    if (ResourceManager) {
        const Conversation::TButtonIcon icons[] = {
            {btnFont, QStringLiteral("BaseChatForm\\InputToolBar\\Font.ico"), QString(), 16},
            {btnEmotion, QStringLiteral("BaseChatForm\\InputToolBar\\Emotion.ico"), QString(), 16},
        };
        Conversation::SetButtonIcons(icons);
    }
    SetMode(msmMessage);
}

TfrmMultiSend::~TfrmMultiSend()
{
    OpenForms().removeAll(this);
    // The input side goes while the box it works on still exists; the zone views before the
    // file records their zones point to.
    delete FInput;
    delete FRecipients;
    delete FFileList;
    delete zvFiles;
    zvFiles = nullptr;
}

void TfrmMultiSend::CreateControls()
{
    using namespace Layout;
    // The window's rows are placed from the client area's corner; the message page's view,
    // tool bar and input box are placed by SetMode, since the SMS numbers push them down.
    const int l = BorderLeftWidth();
    const int t = BorderTopHeight() + TitleHeight();
    auto *layout = new TLayoutTable(this);
    layout->Build({
        Row(lblPrompt).At(l + 8, t + 8),
        // The left column: the page of the message or of the files.
        Row(pgctrlMain).At(l + 8, t + 30, 412, 340),
        Row(tsMessage).In(pgctrlMain).At(1, 1, 410, 338),
        Row(tsFiles).In(pgctrlMain).At(1, 1, 410, 338),
        Row(pnlNumbers).In(tsMessage).At(0, 0, 410, 26),
        Row(lblNumbers).In(pnlNumbers).At(4, 5).Caption(tr("对方手机号码:")),
        Row(edtNumbers)
            .In(pnlNumbers)
            .At(96, 2, 310, 22)
            .InputHint(tr("直接输入接收短信的手机号码,多个号码之前以逗号隔开"))
            .Accessible(tr("对方手机号码:")),
        Row(ChatBox).In(tsMessage).Accessible(tr("聊天内容")),
        Row(pnlToolBar).In(tsMessage),
        Row(btnFont).In(pnlToolBar).At(3, 2, 22, 22).Hint(tr("选择字体")),
        Row(btnEmotion).In(pnlToolBar).At(29, 2, 22, 22).Hint(tr("插入表情图片")),
        Row(lblSMSPrompt).In(pnlToolBar).At(4, 5).Caption(tr("请输入短信内容:")),
        Row(edtInputBox).In(tsMessage).Accessible(tr("消息输入框")),
        Row(btnSendKey).Visible(false),
        Row(zvFiles).In(tsFiles).At(0, 0, 410, 338).Accessible(tr("请添加需要发送的文件:")),
        // The right column: the recipients.
        Row(lblUsers).At(l + 428, t + 8).Caption(tr("接收人员:")),
        Row(lblUserCount).At(l + 490, t + 8),
        Row(btnAddUsers).At(l + 527, t + 3, 75, 24).Caption(tr("添加人员")),
        Row(zvUsers).At(l + 428, t + 30, 174, 340).Accessible(tr("接收人员:")),
        Row(btnAddFiles).At(l + 8, t + 380, 80, 26).Caption(tr("添加文件")),
        Row(btnClose).At(l + 442, t + 380, 75, 26).Caption(tr("关闭")),
        Row(btnSend).At(l + 527, t + 380, 75, 26).Caption(tr("发送")),
    });
    // The count changes with the list: it is no name for a screen reader to keep.
    lblUserCount->SetCaption(QStringLiteral("0"));
    const auto frame = [](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
        APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
    };
    const auto toolBar = [](QObject *, QPainter &APainter, const QRect &ARect) {
        TChatColumns::PaintToolBar(APainter, ARect);
    };
    pgctrlMain->SetOnCustomPaint(frame);
    pnlNumbers->SetOnCustomPaint(toolBar);
    pnlToolBar->SetOnCustomPaint(toolBar);
    Conversation::InitChatBoxPictures(ChatBox);
    edtInputBox->setTabChangesFocus(false);
    edtInputBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    pmUsers = std::make_unique<TRyPopupMenu>();
    connect(pmUsers->Items()->addAction(tr("查看资料")), &QAction::triggered, this,
            [this] { ViewRecipient(FPopupZone); });
    connect(pmUsers->Items()->addAction(tr("打开聊天窗口")), &QAction::triggered, this,
            [this] { ChatWithRecipient(FPopupZone); });

    connect(btnFont, &TRySpeedButton::clicked, this, [this] { FInput->OpenFontPicker(btnFont); });
    connect(btnEmotion, &TRySpeedButton::clicked, this,
            [this] { FInput->OpenEmotionPicker(btnEmotion); });
    connect(btnAddUsers, &TRyButton::clicked, this, &TfrmMultiSend::btnAddUsersClick);
    connect(btnAddFiles, &TRyButton::clicked, this, &TfrmMultiSend::btnAddFilesClick);
    connect(btnSend, &TRyButton::clicked, this, &TfrmMultiSend::btnOKClick);
    connect(btnClose, &TRyButton::clicked, this,
            [this] { QTimer::singleShot(0, this, &QWidget::close); });
    connect(ChatBox, &TRyDcefChatBox::OnInitWebBrowser, this, [this] { AddNotice(); });
}

void TfrmMultiSend::SetPrompt(const QString &AText)
{
    lblPrompt->SetCaption(AText);
    lblPrompt->adjustSize();
}

void TfrmMultiSend::SetMode(TMultiSendMode AMode)
{
    FMode = AMode;
    const bool message = AMode == msmMessage, sms = AMode == msmSMS;
    const bool files = AMode == msmFiles || AMode == msmDirs;
    btnFont->setVisible(message);
    btnEmotion->setVisible(message);
    lblSMSPrompt->setVisible(sms);
    pnlNumbers->setVisible(sms);
    btnAddFiles->setVisible(files);
    btnAddFiles->setToolTip(AMode == msmDirs ? tr("添加文件夹") : QString());
    tsMessage->setVisible(!files);
    tsFiles->setVisible(files);
    // Page 0 top to bottom: the numbers (SMS only), the view, the tool bar, the input box.
    const int top = sms ? 26 : 0;
    constexpr int width = 410, height = 338, toolBar = 26, input = 94;
    ChatBox->setGeometry(0, top, width, height - top - toolBar - input);
    pnlToolBar->setGeometry(0, height - toolBar - input, width, toolBar);
    edtInputBox->setGeometry(0, height - input, width, input);
}

void TfrmMultiSend::showEvent(QShowEvent *AEvent)
{
    TRyToolForm::showEvent(AEvent);
    kLog.Guard("FormShow", [&] {
        if (!ChatBox->CalledInitWebBrowser())
            ChatBox->InitWebBrowser();
    });
}

void TfrmMultiSend::AddNotice()
{
    QString icon;
    if (ResourceManager)
        icon = TLocalScheme::Instance().FileToUrl(
            ResourceManager->WebBrowserImageFiles().WarningImage());
    ChatBox->AddHtmlLine(ChatPageScripts::Warning(
        icon,
        FMode == msmSMS ? tr("已发送过的短信可在每个接收人员的聊天记录里查看。")
                        : tr("已发送过的即时消息可在每个接收人员的聊天记录里查看。"),
        false));
}

bool TfrmMultiSend::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == edtInputBox && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnOKClick();
            return true;
        }
    }
    return TRyToolForm::eventFilter(AWatched, AEvent);
}

// ---- recipients ---------------------------------------------------------------------------

// A row holds its recipient's kind and id, never the object: the managers build their users
// and entries anew at each sign-in, and the window outlives a reconnection.
qint32 TfrmMultiSend::RecipientId(const TZone *AZone)
{
    return AZone->TagEx;
}

TOtherUser *TfrmMultiSend::UserOf(const TZone *AZone)
{
    if (!AZone || AZone->Tag != zkUser || !GlobalClient)
        return nullptr;
    return GlobalClient->FindOtherUser(QString::number(AZone->TagEx));
}

TAddrLstNode_Item *TfrmMultiSend::EntryOf(const TZone *AZone)
{
    if (!AZone || AZone->Tag != zkEntry || !GlobalClient)
        return nullptr;
    TAddressListManager *book = GlobalClient->AddressListManager();
    auto guard = book->Guard();
    return book->FindItem(AZone->TagEx);
}

// One row per recipient: a second user or entry with the same id adds nothing.
bool TfrmMultiSend::AddRecipient(int AKind, qint32 AId, const QString &AName)
{
    bool added = false;
    FRecipients->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            const TZone *zone = AList.Items(i);
            if (zone->Tag == AKind && RecipientId(zone) == AId)
                return;
        }
        TZone *zone = AList.Add();
        zone->Tag = AKind;
        zone->TagEx = AId;
        zone->SetZoneName(AName);
        zone->SetHeight(RecipientHeight);
        added = true;
    });
    UpdateUserCount();
    return added;
}

bool TfrmMultiSend::AddUser(TOtherUser *AUser)
{
    if (!AUser || AUser->UserId() == Me())
        return false;
    if (FMode == msmSMS && !IsNumber(NumberOf(AUser->Mobile(), AUser->Mobile2())))
        return false;
    return AddRecipient(zkUser, AUser->UserId(), AUser->ActualName());
}

bool TfrmMultiSend::AddEntry(TAddrLstNode_Item *AItem)
{
    if (!AItem)
        return false;
    if (FMode == msmSMS && !IsNumber(NumberOf(AItem->Mobile(), AItem->Particulars().Mobile2)))
        return false;
    return AddRecipient(zkEntry, AItem->ItemId(), AItem->ActualName());
}

void TfrmMultiSend::AddUsers(const QString &AUserIds)
{
    for (const QString &id : AUserIds.split(QLatin1Char(','), Qt::SkipEmptyParts))
        AddUser(GlobalClient->FindOtherUser(id.trimmed()));
}

void TfrmMultiSend::AddEntries(const QString &AItemIds)
{
    TAddressListManager *book = GlobalClient->AddressListManager();
    auto guard = book->Guard();
    for (const QString &id : AItemIds.split(QLatin1Char(','), Qt::SkipEmptyParts))
        AddEntry(book->FindItem(id.trimmed().toInt()));
}

void TfrmMultiSend::RemoveRecipient(TZone *AZone)
{
    if (FPopupZone == AZone)
        FPopupZone = nullptr;
    FRecipients->Change([&](TZoneList &AList) {
        const int index = AList.IndexOf(AZone);
        if (index >= 0)
            AList.Delete(index);
    });
    UpdateUserCount();
}

int TfrmMultiSend::RecipientCount() const
{
    int count = 0;
    FRecipients->Change([&](TZoneList &AList) { count = AList.Count(); });
    return count;
}

QStringList TfrmMultiSend::UserIds() const
{
    QStringList ids;
    FRecipients->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            if (AList.Items(i)->Tag == zkUser)
                ids << QString::number(RecipientId(AList.Items(i)));
        }
    });
    return ids;
}

std::vector<std::pair<qint32, QString>> TfrmMultiSend::UserNames() const
{
    std::vector<std::pair<qint32, QString>> users;
    FRecipients->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            const TZone *zone = AList.Items(i);
            if (zone->Tag == zkUser)
                users.emplace_back(RecipientId(zone), zone->ZoneName());
        }
    });
    return users;
}

QStringList TfrmMultiSend::EntryIds() const
{
    QStringList ids;
    FRecipients->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            if (AList.Items(i)->Tag == zkEntry)
                ids << QString::number(RecipientId(AList.Items(i)));
        }
    });
    return ids;
}

void TfrmMultiSend::UpdateUserCount()
{
    lblUserCount->SetCaption(QString::number(RecipientCount()));
    lblUserCount->adjustSize();
}

void TfrmMultiSend::btnAddUsersClick()
{
    kLog.Guard("btnAddUsersClick", [&] {
        QStringList users, entries;
        if (!DialogWizard
            || !DialogWizard->ChooseContacts(this, UserIds(), EntryIds(), FMode == msmSMS, users,
                                             entries))
            return;
        int withoutNumber = 0;
        for (const QString &id : users) {
            TOtherUser *user = GlobalClient->FindOtherUser(id);
            if (user && FMode == msmSMS && !IsNumber(NumberOf(user->Mobile(), user->Mobile2())))
                ++withoutNumber;
            else
                AddUser(user);
        }
        {
            TAddressListManager *book = GlobalClient->AddressListManager();
            auto guard = book->Guard();
            for (const QString &id : entries) {
                TAddrLstNode_Item *item = book->FindItem(id.toInt());
                if (item && FMode == msmSMS
                    && !IsNumber(NumberOf(item->Mobile(), item->Particulars().Mobile2)))
                    ++withoutNumber;
                else
                    AddEntry(item);
            }
        }
        zvUsers->update();
        if (withoutNumber > 0)
            RyMessageBox(tr("%1 个用户没有手机号码，已被忽略！").arg(withoutNumber), mbtOK,
                         mbiWarning);
    });
}

void TfrmMultiSend::ViewRecipient(TZone *AZone)
{
    if (!AZone || !DialogWizard)
        return;
    if (AZone->Tag == zkUser)
        DialogWizard->OpenViewContactForm(RecipientId(AZone), QString());
    else
        DialogWizard->OpenViewAddrLstItemForm(RecipientId(AZone));
}

void TfrmMultiSend::ChatWithRecipient(TZone *AZone)
{
    if (!AZone || !DialogWizard)
        return;
    if (AZone->Tag == zkUser)
        DialogWizard->OpenChatForm(RecipientId(AZone), false);
    else
        DialogWizard->OpenSMSChatForm(RecipientId(AZone));
}

// ---- files --------------------------------------------------------------------------------

void TfrmMultiSend::AddFile(const QString &APath)
{
    for (const auto &file : FFiles) {
        if (file->FullPath.compare(APath, Qt::CaseInsensitive) == 0)
            return;
    }
    auto file = std::make_unique<TTempFileItemInfo>();
    const QFileInfo info(APath);
    file->FullPath = APath;
    file->Name = info.fileName().isEmpty() ? QDir(APath).dirName() : info.fileName();
    file->IsDir = info.isDir();
    file->Size = info.exists() ? (info.isDir() ? 0 : info.size()) : -1;
    file->SizeText = FileSizeText(file->Size);
    file->Icon = QFileIconProvider().icon(info);
    TTempFileItemInfo *record = file.get();
    FFiles.push_back(std::move(file));
    FFileList->Change([&](TZoneList &AList) {
        TZone *zone = AList.Add();
        zone->Data = record;
        zone->SetZoneName(record->Name);
        zone->SetHeight(FileHeight);
    });
}

void TfrmMultiSend::RemoveFile(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(FFiles.size()))
        return;
    FFileList->Change([&](TZoneList &AList) { AList.Delete(AIndex); });
    FFiles.erase(FFiles.begin() + AIndex);
}

void TfrmMultiSend::btnAddFilesClick()
{
    kLog.Guard("btnAddFilesClick", [&] {
        for (const QString &path : ChooseFiles()(this, FMode == msmDirs))
            AddFile(path);
    });
}

// ---- sending ------------------------------------------------------------------------------

void TfrmMultiSend::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        switch (FMode) {
        case msmMessage:
            SendMessages();
            break;
        case msmSMS:
            SendSMS();
            break;
        case msmFiles:
        case msmDirs:
            SendFiles();
            break;
        }
    });
}

void TfrmMultiSend::ShowSent(const QString &AText, const QString &AFont, const QStringList &ARows)
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    const QString bubble = GlobalClient->ChatManager()->GetNewMsgId();
    FBubbleRows.insert(bubble, ARows);
    for (const QString &row : ARows)
        FSent[row].BubbleId = bubble;
    ChatBox->AddSendMessage(OwnFace(), me->GetShowTrueName(false), Me(), QString(),
                            DateTimeToQDateTime(Now()).toString(QStringLiteral("HH:mm:ss")),
                            bubble.toLatin1(), AText, AFont, false, QString(), false, false, 0);
    ShowBubbleState(bubble);
    FInput->ClearAfterSend();
}

void TfrmMultiSend::OnRowState(const TSendOutcome &AOutcome)
{
    AOutcome.Shown = true;
    kLog.Guard("OnRowState", [&] {
        TSentRow &row = FSent[AOutcome.MsgId];
        row.State = AOutcome.State;
        row.Reason = AOutcome.Reason;
        // A row's state told while the text is being sent reaches its bubble once it is drawn.
        if (!row.BubbleId.isEmpty())
            ShowBubbleState(row.BubbleId);
    });
}

void TfrmMultiSend::ShowBubbleState(const QString &ABubbleId)
{
    TMessageState state = TMessageState::Sent;
    QStringList notSent;
    QString waiting;
    for (const QString &id : FBubbleRows.value(ABubbleId)) {
        const TSentRow &row = FSent[id];
        switch (row.State) {
        case TMessageState::NotSent:
            notSent << DisplayText(row.Name) + tr("：") + row.Reason;
            break;
        case TMessageState::Waiting:
            waiting = row.Reason;
            if (state != TMessageState::NotSent)
                state = TMessageState::Waiting;
            break;
        case TMessageState::Sending:
            if (state == TMessageState::Sent)
                state = TMessageState::Sending;
            break;
        case TMessageState::Sent:
            break;
        }
    }
    if (!notSent.isEmpty())
        ChatBox->SetSendState(ABubbleId, TMessageState::NotSent, notSent.join(u'\n'));
    else
        ChatBox->SetSendState(ABubbleId, state,
                              state == TMessageState::Waiting ? waiting : QString());
}

void TfrmMultiSend::ResendRows(const QString &ABubbleId)
{
    kLog.Guard("ResendRows", [&] {
        TChatManager *chat = GlobalClient->ChatManager();
        for (const QString &id : FBubbleRows.value(ABubbleId)) {
            TSentRow &row = FSent[id];
            if (row.State != TMessageState::NotSent)
                continue;
            // Each row goes again under its own id: the server drops one it holds already.
            const TSendResult result =
                row.Kind == TSendKind::SMS
                    ? chat->SendSMS(row.SMS)
                    : chat->SendMessage(row.UserId, id, mtChatMsg, mlNormal, row.Content, row.Font,
                                        QString(), Now());
            if (result == TSendResult::NotKept)
                row.Reason = Conversation::NotSavedText();
            else if (result == TSendResult::Refused && row.Kind == TSendKind::SMS)
                row.Reason = RequestTexts::NotSignedIn();
        }
        ShowBubbleState(ABubbleId);
    });
}

void TfrmMultiSend::SendMessages()
{
    if (RecipientCount() == 0) {
        RyMessageBox(tr("请添加接收人员！"), mbtOK, mbiWarning);
        return;
    }
    const QString text = edtInputBox->GetCodeText().trimmed();
    if (!FInput->AcceptTextToSend(text))
        return;
    // Signed out, nothing leaves: the text stays in the box for a send once signed in, and no
    // conversation keeps a copy that nobody receives.
    if (!GlobalClient->Logined()) {
        RyMessageBox(tr("未登录，消息无法发送！"), mbtOK, mbiWarning);
        return;
    }
    const QString font = FInput->FontString();
    TChatManager *chat = GlobalClient->ChatManager();
    // One message, with an id of its own, for each recipient; the view shows as sent only
    // what went, and the person hears at once whom it did not reach.
    QStringList notReached;
    QStringList rows;
    int sent = 0;
    for (const auto &[id, name] : UserNames()) {
        // One refused (black-listed, a full disk) is named at once; one the server refuses
        // later is named under the text (its conversation keeps it with its resend link).
        const QString msgId = chat->GetNewMsgId();
        FSent.insert(msgId, {QString(), name, TSendKind::Chat, {}, id, text, font});
        if (chat->SendMessage(id, msgId, mtChatMsg, mlNormal, text, font, QString(), Now())
            != TSendResult::Sent) {
            FSent.remove(msgId);
            notReached << DisplayText(name);
            continue;
        }
        rows << msgId;
        ++sent;
    }
    if (sent > 0)
        ShowSent(text, font, rows);
    if (!notReached.isEmpty())
        RyMessageBox(tr("消息未能发送给：%1").arg(notReached.join(tr("、"))), mbtOK,
                     mbiWarning);
}

void TfrmMultiSend::SendSMS()
{
    // Everything is checked before anything is counted or sent.
    QStringList numbers;
    if (RecipientCount() == 0 && edtNumbers->text().trimmed().isEmpty()) {
        RyMessageBox(tr("请添加接收人员或直接输入手机号码！"), mbtOK, mbiWarning);
        return;
    }
    // The content form, as the SMS window sends it: the server hands the phone the text as
    // it was typed, and the stored copies read back as typed.
    const QString text = edtInputBox->GetCodeText().trimmed();
    if (!FInput->AcceptTextToSend(text, {.Limit = TContentKind::SMS}))
        return;
    if (!ParseNumbers(edtNumbers->text(), numbers)) {
        RyMessageBox(tr("请检查输入的手机号格式是否有问题！"), mbtOK, mbiWarning);
        return;
    }
    // Signed out, no SMS leaves: nothing is counted, stored or shown as sent.
    if (!GlobalClient->Logined()) {
        RyMessageBox(tr("未登录，短信无法发送！"), mbtOK, mbiWarning);
        return;
    }
    struct TTarget {
        qint32 UserId = 0;
        qint32 ItemId = 0; // an entry's, 0 for a user or a typed number
        QString Number;
        QString Name; // as the list shows it; a typed number's is the number
    };
    std::vector<TTarget> targets;
    FRecipients->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            // A recipient its manager no longer knows has no number to send to.
            const TZone *zone = AList.Items(i);
            if (const TOtherUser *user = UserOf(zone))
                targets.push_back({user->UserId(), 0, NumberOf(user->Mobile(), user->Mobile2()),
                                   zone->ZoneName()});
            else if (const TAddrLstNode_Item *item = EntryOf(zone))
                targets.push_back({0, item->ItemId(),
                                   NumberOf(item->Mobile(), item->Particulars().Mobile2),
                                   zone->ZoneName()});
        }
    });
    // Typed numbers are sent as they are; they add nothing to the address list.
    for (const QString &number : numbers)
        targets.push_back({0, 0, number, number});

    TChatManager *chat = GlobalClient->ChatManager();
    TCurrentUser *me = GlobalClient->CurrentUser();
    const QString font = FInput->FontString();
    QStringList leftOut;
    QStringList rows;
    int sent = 0;
    bool refused = false;
    for (const TTarget &target : targets) {
        if (!IsNumber(target.Number))
            continue;
        // Each SMS that leaves counts once; once the allowance refuses (told by the main
        // window), the rest do not go and are named below.
        if (refused || !me->CheckSMSLimit()) {
            refused = true;
            leftOut << DisplayText(target.Name);
            continue;
        }
        // Each recipient's log keeps it once the server took it; the server's refusal comes
        // back as an outcome, told under the text.
        const QString msgId = chat->GetNewMsgId();
        const TOutgoingSMS sms{msgId, target.UserId, target.ItemId, target.Number, text, font};
        FSent.insert(msgId, {QString(), target.Name, TSendKind::SMS, sms});
        if (chat->SendSMS(sms) != TSendResult::Sent) {
            FSent.remove(msgId);
            leftOut << DisplayText(target.Name);
            continue;
        }
        rows << msgId;
        ++sent;
    }
    if (sent == 0) {
        if (!refused)
            RyMessageBox(tr("没有有效的手机号码！"), mbtOK, mbiWarning);
        return;
    }
    ShowSent(text, font, rows);
    if (!leftOut.isEmpty())
        RyMessageBox(tr("短信未能发送给：%1").arg(leftOut.join(tr("、"))), mbtOK, mbiWarning);
}

void TfrmMultiSend::SendFiles()
{
    if (RecipientCount() == 0) {
        RyMessageBox(tr("请添加接收人员！"), mbtOK, mbiWarning);
        return;
    }
    if (FFiles.empty()) {
        RyMessageBox(tr("请添加需要发送的文件！"), mbtOK, mbiWarning);
        return;
    }
    // Signed out, no transfer can start: the window stays as it is for a send once signed in.
    if (!GlobalClient->Logined()) {
        RyMessageBox(tr("未登录，文件无法发送！"), mbtOK, mbiWarning);
        return;
    }
    TFileTransManager *files = GlobalClient->FileTransManager();
    const QStringList users = UserIds();
    QStringList notSent;
    int started = 0;
    // File by file, each to every recipient in turn.
    for (const auto &file : FFiles) {
        for (const QString &id : users) {
            QString sid;
            if (files->SendFile(id.toInt(), file->FullPath, sid, QString()))
                ++started;
            else if (!notSent.contains(DisplayText(file->Name)))
                notSent << DisplayText(file->Name);
        }
    }
    // What could not start is said at once; with nothing started the window stays open.
    if (!notSent.isEmpty())
        RyMessageBox(tr("以下文件未能发送：%1").arg(notSent.join(tr("、"))), mbtOK,
                     mbiWarning);
    if (started == 0)
        return;
    hide();
    if (DialogWizard)
        DialogWizard->OpenFileTransMngForm();
    QTimer::singleShot(0, this, &QWidget::close);
}
