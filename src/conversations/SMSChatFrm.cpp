/*
 * Runs the SMS windows of address-list entries. Opening raises the entry's existing window, or
 * builds one, fills it from the entry and subscribes it to entry changes, send outcomes and
 * incoming SMS. All three handlers compare with FItemId, so the entry has to be loaded before they
 * are installed. A text to send goes from SendMessage through SendAndShow, while SendOwnMessage
 * checks number, login and allowance before the chat manager gets it. The log page is read from
 * the local database, one page at a time.
 */
#include "conversations/SMSChatFrm.h"

#include "chatwindows/ChatLogPager.h"

#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ChatFormRegistry.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ConversationCommon.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/TelephoneNumber.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace {

const TLogScope kLog("SMSChatFrm", "TfrmSMSChat");

// The value column of the information page, and the page's width.
constexpr int ValueLeft = 74;
constexpr int InfoWidth = 200;

// Filled by position, so the order has to follow the fields of TPagedChatKind; swapped neighbours
// among the flags at the end would still compile. InfoWidth is also what UpdateData measures the
// values against.
const TPagedChatKind kSMSKind{
    "TfrmSMSChat", "SMSChatFrm", QSize(611, 500), "tsAttachUsers", "通讯录资料", InfoWidth, 10,
    "关闭(C)",     "Alt + C",    false,           false,           true,         true, false,
    false};

// A function-local static is built on first use, so it doesn't depend on the order in which
// globals are initialised.
TFormRegistry<TfrmSMSChat> &Forms()
{
    static TFormRegistry<TfrmSMSChat> forms;
    return forms;
}

// Null while there is no client, so callers test the result before they use it.
TAddressListManager *AddressList()
{
    return GlobalClient ? GlobalClient->AddressListManager() : nullptr;
}

QString FormatTime(TDateTime AValue, const char *AFormat)
{
    return DateTimeToQDateTime(AValue).toString(QLatin1String(AFormat));
}

// A minimised window is restored first, since show() alone would leave it minimised. The input box
// gets the focus last, after its window has been activated.
void Raise(TfrmSMSChat *AForm)
{
    if (AForm->isMinimized())
        AForm->showNormal();
    AForm->show();
    AForm->repaint();
    AForm->raise();
    AForm->activateWindow();
    // A failure to focus is of no consequence.
    AForm->edtInputBox->setFocus();
}

} // namespace

// ---- unit routines ------------------------------------------------------------------------

TfrmSMSChat *FindSMSChatForm(qint32 AItemId)
{
    return Forms().Find(AItemId);
}

void OpenSMSChatForm(int AItemId)
{
    kLog.Guard("OpenSMSChatForm", [&] {
        // Held over both the search and the creation, so that two calls for one entry can't both
        // find no window and build two.
        std::lock_guard lock(FormListLock());
        if (TfrmSMSChat *form = FindSMSChatForm(AItemId)) {
            Raise(form);
            return;
        }
        TAddressListManager *book = AddressList();
        if (!book)
            return;
        // FindItem returns a bare pointer into the book, so the guard stays until LoadData has
        // copied what the window needs.
        auto guard = book->Guard();
        const TAddrLstNode_Item *item = book->FindItem(AItemId);
        if (!item)
            return;
        auto *form = new TfrmSMSChat();
        // The constructor has already registered the new form, so a count of 1 means it is the
        // only one, and only then is it centred. On a free area of 1920 x 1040 from the origin, a
        // 611 x 500 window goes to (959 - 305, 519 - 250) = (654, 269).
        if (Forms().Forms().size() == 1) {
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            form->move(screen.center() - QPoint(form->width() / 2, form->height() / 2));
        }
        form->LoadData(*item);
        Raise(form);
    });
}

void CloseAllSMSChatForms()
{
    Forms().CloseAll([](const char *AError) {
        kLog.LogText(QString::fromUtf8(AError), "CloseAllSMSChatForms");
    });
}

// ---- construction -------------------------------------------------------------------------

const TPagedChatKind &TfrmSMSChat::SMSKind()
{
    return kSMSKind;
}

// Registers the window before any entry is bound: FItemId stays 0 until LoadData.
TfrmSMSChat::TfrmSMSChat(QWidget *AParent) : TPagedChatForm(kSMSKind, AParent)
{
    Forms().Add(this);
    CreateFrame();
    CreateInfoPage();
    NameActsAsLink();
    // FItemId is read at the click, not when connecting, so the link follows the entry loaded
    // later.
    connect(lblShowName, &TRyLabel::Clicked, this, [this] {
        if (DialogWizard)
            DialogWizard->OpenViewAddrLstItemForm(FItemId);
    });
}

// Leaves the registry first, so that no search finds a window being destroyed, then drops the
// subscriptions, whose handlers hold this.
TfrmSMSChat::~TfrmSMSChat()
{
    Forms().Remove(this);
    UnInstallBindingEvents();
}

void TfrmSMSChat::CreateInfoPage()
{
    TRyTabSheet *page = RightPages[rpInfo];
    // The rows stand in the order of the vl constants, and UpdateData fills the labels by the same
    // index. A new label needs the constant, a row here and a value there, at the same place in
    // each; a forgotten row at the end would compile and leave null texts.
    const struct {
        const char *Caption;
        const char *Name;
        int Top;
    } rows[vlCount] = {
        {"姓名:", "lblActualName", 12},
        {"科室名称:", "lblRoomName", 35},
        {"办公室号:", "lblRoomNumber", 59},
        {"电话:", "lblTelephone", 83},
        {"电话2:", "lblTelephone2", 107},
        {"手机:", "lblMobile", 131},
        {"手机2:", "lblMobile2", 155},
        {"传真:", "lblFax", 179},
        {"QQ:", "lblQQ", 203},
        {"微信:", "lblWeixin", 227},
        {"微博:", "lblWeibo", 251},
        {"Email:", "lblEmail", 275},
    };
    for (int i = 0; i < vlCount; ++i) {
        auto *caption = new TRyLabel(page);
        caption->SetCaption(tr(rows[i].Caption));
        caption->move(11, rows[i].Top);
        auto *value = new TRyLabel(page);
        value->setObjectName(QLatin1String(rows[i].Name));
        value->move(ValueLeft, rows[i].Top);
        ValueLabels[size_t(i)] = value;
    }
}

QImage TfrmSMSChat::HeaderImage() const
{
    return ResourceManager
               ? ResourceManager->GetImageByName(QStringLiteral("SMSChatForm\\SMS.png"))
               : QImage();
}

QString TfrmSMSChat::OwnFace() const
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    return TfrmChat::getLocalFacePath(me->FaceFile(), me->Sex());
}

// ---- data ---------------------------------------------------------------------------------

void TfrmSMSChat::LoadData(const TAddrLstNode_Item &AItem)
{
    // UpdateData comes first because it sets FItemId, which the handlers installed next compare
    // with.
    kLog.Guard("LoadData", [&] {
        UpdateData(AItem);
        InstallBindingEvents();
        imgboxFace->LoadFromGPImage(HeaderImage(), false);
    });
}

void TfrmSMSChat::UpdateData(const TAddrLstNode_Item &AItem)
{
    // Serves both the first load and each later change of the entry, so everything shown is set
    // anew, including hints that no longer apply.
    kLog.Guard("UpdateData", [&] {
        const TAddrLstNode_Item::TParticulars &p = AItem.Particulars();
        FItemId = AItem.ItemId();
        // The fields keep the raw texts, as the number to send to is taken from them; only what is
        // shown goes through DisplayText.
        FActualName = p.ActualName;
        FMobile = p.Mobile;
        FMobile2 = p.Mobile2;
        // The entry's texts, as others wrote them: each shown as one line in its order.
        const QString name = DisplayText(FActualName);
        setWindowTitle(tr("短信会话 - ") + name);
        lblShowName->SetCaption(name);
        lblShowName->adjustSize();
        lblTitle->SetCaption(tr("你与 \"%1\" 的聊天记录").arg(name));
        lblTitle->adjustSize();
        // In the order of the vl constants, like the rows of CreateInfoPage.
        QString values[vlCount] = {p.ActualName, p.RoomName, p.RoomNumber, p.Telephone,
                                   p.Telephone2, p.Mobile,   p.Mobile2,    p.Fax,
                                   p.QQ,         p.Weixin,   p.Weibo,      p.Email};
        for (QString &value : values)
            value = DisplayText(value);
        // A value wider than the page ends in "…" and shows whole as the label's hint.
        const int room = InfoWidth - ValueLeft - 4;
        // The room is 200 - 74 - 4 = 122 pixels. Each value is measured in its own label's font,
        // since the same text may fit in one font and not in another.
        for (int i = 0; i < vlCount; ++i) {
            TRyLabel *label = ValueLabels[size_t(i)];
            const QFont font = TSkinHelper::MakeFont(label->Font());
            const QString shown =
                QFontMetrics(font).elidedText(values[i], Qt::ElideRight, room);
            label->SetCaption(shown);
            // elidedText returns a text that fits unchanged, so a difference means it was cut. The
            // empty hint removes one left from an earlier, longer value.
            label->setToolTip(shown == values[i] ? QString() : values[i]);
            label->adjustSize();
        }
    });
}

void TfrmSMSChat::InstallBindingEvents()
{
    // Loading a second time would otherwise leave two sets of handlers, and each SMS would show
    // twice.
    UnInstallBindingEvents();
    FBindingEvents.push_back(OnModifyAddrLstItem.Subscribe([this](qint32 AItemId) {
        if (AItemId != FItemId || !AddressList())
            return;
        // Guarded for the same reason as in OpenSMSChatForm: the item is used by pointer until
        // UpdateData returns. If the entry can't be found any more, the window keeps its last
        // data.
        auto guard = AddressList()->Guard();
        if (const TAddrLstNode_Item *item = AddressList()->FindItem(AItemId))
            UpdateData(*item);
    }));
    // An SMS to the entry that the server refused or never confirmed, from this window or a
    // multi-send.
    FBindingEvents.push_back(
        Notices::OnSendOutcome.Subscribe([this](const TSendOutcome *AOutcome) {
            if (AOutcome->Kind == TSendKind::SMS && AOutcome->Id == FItemId)
                ShowOutcome(*AOutcome);
        }));
    FBindingEvents.push_back(Notices::OnReceivedSMS.Subscribe([this](TSMSMessage *ASMS) {
        // Matched by the entry's id, not by the sender's number.
        if (ASMS && ASMS->AddrLstItemId == FItemId)
            OnReceivedSMS(*ASMS);
    }));
}

void TfrmSMSChat::UnInstallBindingEvents()
{
    // Releasing the owned objects is the whole of it; on an empty list it does nothing, so the
    // first install may call it too.
    FBindingEvents.clear();
}

// ---- the conversation ---------------------------------------------------------------------

void TfrmSMSChat::ChatBoxInitWebBrowser()
{
    FPageReady = true;
}

void TfrmSMSChat::OnReceivedSMS(const TSMSMessage &ASMS)
{
    kLog.Guard("OnClient_ReceivedSMSExecute", [&] {
        // The chat manager has put it into the SMS log already.
        ChatBox->AddRecvSMSMessage(QString(), FActualName, FormatTime(ASMS.SendTime, "HH:mm:ss"),
                                   GlobalClient->ChatManager()->GetNewMsgId().toLatin1(),
                                   ASMS.Content, Input()->FontString(), false);
        // The SMS is shown in either case; if it wasn't kept, a line under it says so, because
        // this window is then where the user sees it.
        if (!ASMS.Kept)
            Conversation::TellOutcome(ChatBox, tr("上面的短信未能保存到本机，磁盘空间可能已满！"));
    });
}

// Trimming comes before the test, so a first number of blanks only falls through to the second. If
// both are blank the result is empty, and SendOwnMessage puts that to the telephone check like any
// other number.
QString TfrmSMSChat::MobileNumber() const
{
    const QString first = FMobile.trimmed();
    return first.isEmpty() ? FMobile2.trimmed() : first;
}

void TfrmSMSChat::SendMessage()
{
    kLog.Guard("SendMessage", [&] {
        const QString text = edtInputBox->GetCodeText();
        // The box takes the focus back after an empty text even in an inactive window; a text
        // longer than a phone takes is refused with its length.
        if (!Input()->AcceptTextToSend(text,
                                       {.Limit = TContentKind::SMS, .FocusOnlyWhenActive = false}))
            return;
        // The input is cleared only when SendAndShow reports success, so a refused text stays in
        // the box to be sent again.
        if (SendAndShow(GlobalClient->ChatManager()->GetNewMsgId(),
                        {text, Input()->FontString(), QString()}))
            Input()->ClearAfterSend();
    });
}

// An empty optional means that nothing was handed to the chat manager. The checks run from the
// number to the login to the allowance, and the first that fails ends the attempt, so at most one
// of them reports to the user.
std::optional<TSendResult> TfrmSMSChat::SendOwnMessage(const QString &AMsgId,
                                                       const TOwnMessage &AMessage)
{
    // The number is read by the one telephone rule, as multi-send and the server read it.
    const QString number = MobileNumber();
    if (!IsTelephoneNumber(number)) {
        RyMessageBox(tr("无效手机号码！"), mbtOK, mbiWarning);
        edtInputBox->setFocus();
        return std::nullopt;
    }
    // Signed out, the SMS cannot leave: it is neither shown as sent nor counted.
    if (!GlobalClient->Logined()) {
        RyMessageBox(tr("未登录，短信无法发送！"), mbtOK, mbiWarning);
        return std::nullopt;
    }
    // Only an SMS that is about to leave counts against the allowance; a refusal is reported
    // by the main window and the text stays where it is.
    if (!GlobalClient->CurrentUser()->CheckSMSLimit())
        return std::nullopt;
    // The entry's log keeps it once the server took it; a refusal comes back as an outcome.
    return GlobalClient->ChatManager()->SendSMS(
        {AMsgId, 0, FItemId, number, AMessage.Content, AMessage.Font});
}

QString TfrmSMSChat::OwnEntryName() const
{
    return GlobalClient->CurrentUser()->GetShowTrueName(false);
}

void TfrmSMSChat::LoadChatLogsPage(int &AMaxPageIndex, int &AMessageCount)
{
    const TChatLogPaging &paging = Pager()->Paging();
    QList<TDB_SMSChatMsg> page;
    // Fills both the page and AMaxPageIndex. AMessageCount below is the number of rows on this
    // page, not in the whole log.
    GlobalClient->DatabaseManager()->GetSMSChatMsgs(FItemId, paging.PageSize, paging.PageIndex,
                                                    page, AMaxPageIndex);
    AMessageCount = int(page.size());
    const QString font = Input()->FontString();
    for (const TDB_SMSChatMsg &row : page) {
        // Log rows carry the full date, unlike the live SMS in OnReceivedSMS, which show the time
        // alone.
        const QString time = FormatTime(row.SendTime, "yyyy-MM-dd HH:mm:ss");
        // A Flag other than 0 marks a received SMS, shown with the sender's name stored in the
        // row. For 0 the name and face are those of the current user at the time of display, not
        // values from the log.
        if (row.Flag != 0)
            ChatBox_ChatLogs->AddRecvSMSMessage(QString(), row.Sender, time, row.MsgId.toLatin1(),
                                                row.Content, font, false);
        else
            ChatBox_ChatLogs->AddSendSMSMessage(
                OwnFace(), GlobalClient->CurrentUser()->GetShowTrueName(false), time,
                row.MsgId.toLatin1(), row.Content, font, false);
    }
}
