#include "conversations/MultiSendFrm.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/Label.h"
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
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/OtherUser.h"
#include "directory/AddressList.h"
#include "listviews/ZVS_Base.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "peer/FileTrans.h"
#include "dialogwizard/DialogWizard.h"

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

// The "移除" link at a row's right end: from 32 to 6 pixels before the edge, ATop below the
// row's top, 16 high.
QRect RemoveLinkRect(const QRect &ARow, int ATop)
{
    return QRect(ARow.right() - 32, ARow.top() + ATop, 26, 16);
}

// A number as the window takes it: a 64-bit integer.
bool IsNumber(const QString &AText)
{
    bool ok = false;
    AText.toLongLong(&ok);
    return ok;
}

} // namespace

// ---- the two zone views -------------------------------------------------------------------

// The recipients: a face (or the entry's picture), the name, and "移除" at the right end.
class TMultiSendRecipients : public TZVS_Base {
public:
    TMultiSendRecipients(TfrmMultiSend *AForm, TRyZoneView *AView) : TZVS_Base(AView), FForm(AForm)
    {
        SetLogNames("MultiSendFrm", "TfrmMultiSend");
        SetZoneView(AView);
        if (ResourceManager)
            FEntryImage =
                ResourceManager->GetImageByName(QStringLiteral("AddressListView\\User.png"));
    }

    void Change(const std::function<void(TZoneList &)> &AChange) { ChangeZones(AChange); }

    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override
    {
        TZVS_Base::OnDrawClient(ASender, APainter, ARect);
        APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
        APainter.drawRect(ZoneView()->rect().adjusted(0, 0, -1, -1));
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
                DrawFace(APainter, static_cast<TOtherUser *>(AZone->Data), face, false,
                         AZone->Selected());
            } else if (!FEntryImage.isNull()) {
                APainter.drawImage(QRect(face.left() + 2, face.top() + 2, 16, 16), FEntryImage);
            }
            const int left = frame.right() + 6;
            DrawRowText(APainter, AZone->ZoneName(), 12, APalette.Text,
                        QRect(left, ARect.top(), ARect.right() - 36 - left, ARect.height()),
                        Qt::AlignVCenter);
            DrawRemoveLink(APainter, RemoveLinkRect(ARect, 4), AZone == FHot, APalette);
        });
    }

    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override
    {
        TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
        const bool onLink = RemoveLinkRect(ARect, 4).contains(AX, AY);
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
        if (AHitTestIndex == 1) {
            FHot = nullptr;
            // The zone goes once its click has been handled.
            QTimer::singleShot(0, FForm, [form = FForm, AZone] { form->RemoveRecipient(AZone); });
        }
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

    // Draws "移除" in the link colour, underlined while the mouse is over it.
    static void DrawRemoveLink(QPainter &APainter, const QRect &ARect, bool AHot,
                               const TListPalette &APalette)
    {
        QFont font = APainter.font();
        font.setPixelSize(12);
        font.setUnderline(AHot);
        APainter.save();
        APainter.setFont(font);
        APainter.setPen(APalette.Link);
        APainter.drawText(ARect, Qt::AlignLeft | Qt::AlignTop, QObject::tr("移除"));
        APainter.restore();
    }

    std::function<void(TZone *)> FOnView;
    std::function<void(TZone *)> FOnPopup;

private:
    TfrmMultiSend *FForm;
    QImage FEntryImage;
    TZone *FHot = nullptr;
};

// The files: the icon, the name, "文件大小: " and the size, and "移除" at the right end.
class TMultiSendFileList : public TZVS_Base {
public:
    TMultiSendFileList(TfrmMultiSend *AForm, TRyZoneView *AView) : TZVS_Base(AView), FForm(AForm)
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
            TMultiSendRecipients::DrawRemoveLink(APainter, RemoveLinkRect(ARect, 8), AZone == FHot,
                                                 APalette);
        });
    }

    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override
    {
        TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
        const bool onLink = RemoveLinkRect(ARect, 8).contains(AX, AY);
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
        const auto *file = static_cast<const TTempFileItemInfo *>(AZone->Data);
        QTimer::singleShot(0, FForm, [form = FForm, file] {
            const auto &files = form->Files();
            for (size_t i = 0; i < files.size(); ++i) {
                if (files[i].get() == file) {
                    form->RemoveFile(int(i));
                    return;
                }
            }
        });
    }

private:
    TfrmMultiSend *FForm;
    TZone *FHot = nullptr;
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

QString TfrmMultiSend::SizeText(qint64 ASize)
{
    constexpr double KiB = 1024.0, MiB = 1048576.0, GiB = 1073741824.0;
    if (ASize < 1024)
        return QString::number(ASize) + QLatin1Char('B');
    if (ASize < qint64(MiB))
        return QString::asprintf("%.2fKB", double(ASize) / KiB);
    if (ASize < qint64(GiB))
        return QString::asprintf("%.2fMB", double(ASize) / MiB);
    return QString::asprintf("%.2fGB", double(ASize) / GiB);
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
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        if (!ok || value <= 0)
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
    const QPoint origin(BorderLeftWidth(), BorderTopHeight() + TitleHeight());
    const auto at = [&](QWidget *AControl, int ALeft, int ATop, int AWidth, int AHeight) {
        AControl->setGeometry(QRect(origin + QPoint(ALeft, ATop), QSize(AWidth, AHeight)));
    };
    lblPrompt = new TRyLabel(this);
    lblPrompt->move(origin + QPoint(8, 8));

    // The left column: the page of the message or of the files.
    pgctrlMain = new TRyPanel(this);
    at(pgctrlMain, 8, 30, 412, 340);
    pgctrlMain->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
        APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
    });
    tsMessage = new TRyPanel(pgctrlMain);
    tsMessage->setGeometry(1, 1, 410, 338);
    tsFiles = new TRyPanel(pgctrlMain);
    tsFiles->setGeometry(1, 1, 410, 338);

    pnlNumbers = new TRyPanel(tsMessage);
    pnlNumbers->setGeometry(0, 0, 410, 26);
    pnlNumbers->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        TChatColumns::PaintToolBar(APainter, ARect);
    });
    lblNumbers = new TRyLabel(pnlNumbers);
    lblNumbers->SetCaption(tr("对方手机号码:"));
    lblNumbers->move(4, 5);
    edtNumbers = new TRyEdit(pnlNumbers);
    edtNumbers->setGeometry(96, 2, 310, 22);
    edtNumbers->SetInputHint(tr("直接输入接收短信的手机号码,多个号码之前以逗号隔开"));
    edtNumbers->setAccessibleName(tr("对方手机号码:"));
    ChatBox = new TRyDcefChatBox(tsMessage);
    ChatBox->setAccessibleName(tr("聊天内容"));
    Conversation::InitChatBoxPictures(ChatBox);
    pnlToolBar = new TRyPanel(tsMessage);
    pnlToolBar->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        TChatColumns::PaintToolBar(APainter, ARect);
    });
    btnFont = new TRySpeedButton(pnlToolBar);
    btnFont->setToolTip(tr("选择字体"));
    btnFont->setAccessibleName(tr("选择字体"));
    btnFont->setGeometry(3, 2, 22, 22);
    btnEmotion = new TRySpeedButton(pnlToolBar);
    btnEmotion->setToolTip(tr("插入表情图片"));
    btnEmotion->setAccessibleName(tr("插入表情图片"));
    btnEmotion->setGeometry(29, 2, 22, 22);
    lblSMSPrompt = new TRyLabel(pnlToolBar);
    lblSMSPrompt->SetCaption(tr("请输入短信内容:"));
    lblSMSPrompt->move(4, 5);
    edtInputBox = new TRyRichEdit(tsMessage);
    edtInputBox->setAccessibleName(tr("消息输入框"));
    edtInputBox->setTabChangesFocus(false);
    edtInputBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    btnSendKey = new TRyDropDownButton(this);
    btnSendKey->hide();

    zvFiles = new TRyZoneView(tsFiles);
    zvFiles->setGeometry(0, 0, 410, 338);
    zvFiles->setAccessibleName(tr("请添加需要发送的文件:"));

    // The right column: the recipients.
    lblUsers = new TRyLabel(this);
    lblUsers->SetCaption(tr("接收人员:"));
    lblUsers->move(origin + QPoint(428, 8));
    lblUserCount = new TRyLabel(this);
    lblUserCount->SetCaption(QStringLiteral("0"));
    lblUserCount->move(origin + QPoint(490, 8));
    btnAddUsers = new TRyButton(this);
    btnAddUsers->SetCaption(tr("添加人员"));
    at(btnAddUsers, 527, 3, 75, 24);
    zvUsers = new TRyZoneView(this);
    zvUsers->setAccessibleName(tr("接收人员:"));
    at(zvUsers, 428, 30, 174, 340);

    btnAddFiles = new TRyButton(this);
    btnAddFiles->SetCaption(tr("添加文件"));
    at(btnAddFiles, 8, 380, 80, 26);
    btnClose = new TRyButton(this);
    btnClose->SetCaption(tr("关闭"));
    at(btnClose, 442, 380, 75, 26);
    btnSend = new TRyButton(this);
    btnSend->SetCaption(tr("发送"));
    at(btnSend, 527, 380, 75, 26);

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

// The id a recipient row stands for, within its kind.
qint32 TfrmMultiSend::RecipientId(const TZone *AZone)
{
    return AZone->Tag == zkUser ? static_cast<TOtherUser *>(AZone->Data)->UserId()
                                : static_cast<TAddrLstNode_Item *>(AZone->Data)->ItemId();
}

// One row per recipient: a second user or entry with the same id adds nothing.
bool TfrmMultiSend::AddRecipient(int AKind, qint32 AId, void *AData, const QString &AName)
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
        zone->Data = AData;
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
    if (FMode == msmSMS && !IsNumber(AUser->Mobile()))
        return false;
    return AddRecipient(zkUser, AUser->UserId(), AUser, AUser->ActualName());
}

bool TfrmMultiSend::AddEntry(TAddrLstNode_Item *AItem)
{
    if (!AItem)
        return false;
    if (FMode == msmSMS && !IsNumber(AItem->Mobile()))
        return false;
    return AddRecipient(zkEntry, AItem->ItemId(), AItem, AItem->ActualName());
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
                ids << QString::number(static_cast<TOtherUser *>(AList.Items(i)->Data)->UserId());
        }
    });
    return ids;
}

QStringList TfrmMultiSend::EntryIds() const
{
    QStringList ids;
    FRecipients->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            if (AList.Items(i)->Tag == zkEntry)
                ids << QString::number(
                    static_cast<TAddrLstNode_Item *>(AList.Items(i)->Data)->ItemId());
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
            if (user && FMode == msmSMS && !IsNumber(user->Mobile()))
                ++withoutNumber;
            else
                AddUser(user);
        }
        {
            TAddressListManager *book = GlobalClient->AddressListManager();
            auto guard = book->Guard();
            for (const QString &id : entries) {
                TAddrLstNode_Item *item = book->FindItem(id.toInt());
                if (item && FMode == msmSMS && !IsNumber(item->Mobile()))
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
        DialogWizard->OpenViewContactForm(static_cast<TOtherUser *>(AZone->Data)->UserId(),
                                          QString());
    else
        DialogWizard->OpenViewAddrLstItemForm(
            static_cast<TAddrLstNode_Item *>(AZone->Data)->ItemId());
}

void TfrmMultiSend::ChatWithRecipient(TZone *AZone)
{
    if (!AZone || !DialogWizard)
        return;
    if (AZone->Tag == zkUser)
        DialogWizard->OpenChatForm(static_cast<TOtherUser *>(AZone->Data)->UserId(), false);
    else
        DialogWizard->OpenSMSChatForm(static_cast<TAddrLstNode_Item *>(AZone->Data)->ItemId());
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
    file->SizeText = SizeText(file->Size);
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

void TfrmMultiSend::ShowSent(const QString &AText, const QString &AFont)
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    ChatBox->AddSendMessage(OwnFace(), me->GetShowTrueName(false), Me(), QString(),
                            DateTimeToQDateTime(Now()).toString(QStringLiteral("HH:mm:ss")),
                            GlobalClient->ChatManager()->GetNewMsgId().toLatin1(), AText, AFont,
                            false, QString(), false, false, 0);
    FInput->ClearAfterSend();
}

void TfrmMultiSend::SendMessages()
{
    if (RecipientCount() == 0) {
        RyMessageBox(tr("请添加接收人员！"), mbtOK, mbiWarning);
        return;
    }
    const QString text = edtInputBox->GetCodeText().trimmed();
    if (text.isEmpty()) {
        RyMessageBox(tr("不能发送空消息！"), mbtOK, mbiWarning);
        if (isActiveWindow())
            edtInputBox->setFocus();
        return;
    }
    const QString font = FInput->FontString();
    TChatManager *chat = GlobalClient->ChatManager();
    // One message, with an id of its own, for each recipient.
    const QStringList users = UserIds();
    for (const QString &id : users)
        chat->SendMessage(id.toInt(), chat->GetNewMsgId(), mtChatMsg, mlNormal, text, font,
                          QString(), Now());
    ShowSent(text, font);
}

void TfrmMultiSend::SendSMS()
{
    // Everything is checked before anything is counted or sent.
    QStringList numbers;
    if (RecipientCount() == 0 && edtNumbers->text().trimmed().isEmpty()) {
        RyMessageBox(tr("请添加接收人员或直接输入手机号码！"), mbtOK, mbiWarning);
        return;
    }
    const QString text = edtInputBox->toPlainText().trimmed();
    if (text.isEmpty()) {
        RyMessageBox(tr("不能发送空消息！"), mbtOK, mbiWarning);
        if (isActiveWindow())
            edtInputBox->setFocus();
        return;
    }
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
    };
    std::vector<TTarget> targets;
    FRecipients->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            const TZone *zone = AList.Items(i);
            if (zone->Tag == zkUser) {
                const auto *user = static_cast<TOtherUser *>(zone->Data);
                targets.push_back({user->UserId(), 0, NumberOf(user->Mobile(), user->Mobile2())});
            } else {
                const auto *item = static_cast<TAddrLstNode_Item *>(zone->Data);
                targets.push_back(
                    {0, item->ItemId(), NumberOf(item->Mobile(), item->Particulars().Mobile2)});
            }
        }
    });
    // Typed numbers are sent as they are; they add nothing to the address list.
    for (const QString &number : numbers)
        targets.push_back({0, 0, number});

    TChatManager *chat = GlobalClient->ChatManager();
    TDatabaseManager *db = GlobalClient->DatabaseManager();
    TCurrentUser *me = GlobalClient->CurrentUser();
    const QString font = FInput->FontString();
    const QString myName = me->GetShowTrueName(false);
    int sent = 0;
    bool refused = false;
    for (const TTarget &target : targets) {
        if (target.Number.isEmpty())
            continue;
        // Each SMS that leaves counts once; a refusal (told by the main window) stops the
        // rest.
        if (!me->CheckSMSLimit()) {
            refused = true;
            break;
        }
        chat->SendSMS(target.UserId, target.Number, text);
        const TDateTime serverTime = GlobalClient->ServerInfo()->GetCurrentServerTime();
        if (target.UserId != 0)
            db->AddMessage(chat->GetNewMsgId(), mtChatMsg, mlImportant, text, font, Me(),
                           QString(), myName, target.UserId, QString(), QString(), serverTime, 0,
                           QString());
        else if (target.ItemId != 0)
            db->AddSMSChatMsg(chat->GetNewMsgId(), target.ItemId, 0, myName, target.Number, text,
                              serverTime);
        ++sent;
    }
    if (sent == 0) {
        if (!refused)
            RyMessageBox(tr("没有有效的手机号码！"), mbtOK, mbiWarning);
        return;
    }
    ShowSent(text, font);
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
    TFileTransManager *files = GlobalClient->FileTransManager();
    const QStringList users = UserIds();
    // File by file, each to every recipient in turn.
    for (const auto &file : FFiles) {
        for (const QString &id : users) {
            QString sid;
            files->SendFile(id.toInt(), file->FullPath, sid, QString());
        }
    }
    hide();
    if (DialogWizard)
        DialogWizard->OpenFileTransMngForm();
    QTimer::singleShot(0, this, &QWidget::close);
}
