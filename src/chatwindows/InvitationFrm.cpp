#include "chatwindows/InvitationFrm.h"

#include "chatwindows/ChatFormRegistry.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatWindowCommands.h"

#include "UI/Button.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/Resource.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "peer/AVChat.h"
#include "peer/AVChatNotices.h"
#include "peer/RemoteDesktop.h"
#include "peer/RemoteDesktopNotices.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <mutex>

namespace {

const TLogScope kLog("InvitationFrm", "TfrmInvitation");

// The open popups of one kind.
template <typename Form> QList<TfrmInvitation *> &List()
{
    static QList<TfrmInvitation *> list;
    return list;
}

// The caller when the user knows them: a contact, else a user of the organisation.
TOtherUser *KnownCaller(qint32 AUserId)
{
    if (!GlobalClient)
        return nullptr;
    const QString id = QString::number(AUserId);
    {
        TContactManager *contacts = GlobalClient->ContactManager();
        auto guard = contacts->Guard();
        if (TOtherUser *contact = contacts->FindContact(id, false))
            return contact;
    }
    TDepartmentManager *departments = GlobalClient->DepartmentManager();
    auto guard = departments->Guard();
    return departments->FindDepartUser(id);
}

void RefuseCall(qint32 AUserId, bool ACall)
{
    if (!GlobalClient)
        return;
    if (ACall)
        GlobalClient->AVChatManager()->Accept(AUserId, false, 0, 0, 0, 0, 0);
    else
        GlobalClient->RemoteDesktopManager()->Accept(AUserId, false, 0, 0, 0, 0);
}

template <typename Form> Form *Find(qint32 AUserId)
{
    for (TfrmInvitation *form : List<Form>()) {
        if (form->UserId() == AUserId)
            return static_cast<Form *>(form);
    }
    return nullptr;
}

template <typename Form> void Open(qint32 AUserId, TfrmInvitation::TKind AKind)
{
    std::lock_guard lock(FormListLock());
    TOtherUser *user = KnownCaller(AUserId);
    if (!user) {
        // Nobody the user knows: no popup, and the invitation is not left hanging.
        kLog.LogText(
            QStringLiteral("an invitation from the unknown user %1 is refused").arg(AUserId),
            "OpenInvitation");
        RefuseCall(AUserId, AKind != TfrmInvitation::ikRemoteDesktop);
        return;
    }
    Form *form = Find<Form>(AUserId);
    if (!form) {
        form = new Form();
        form->LoadData(user, AKind);
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        form->setGeometry(screen->geometry().width() - 267 - 15,
                          area.top() + area.height() - 180 - 5, 267, 180);
    }
    form->show();
    form->update();
    form->raise();
}

template <typename Form> void DelayClose(qint32 AUserId)
{
    std::lock_guard lock(FormListLock());
    if (Form *form = Find<Form>(AUserId))
        form->RequestDelayClose();
}

// The caller ended the invitation (AWhy peCancelled: the popup closes) or is gone.
template <typename Form> void Ended(qint32 AUserId, TPeerEnd AWhy)
{
    std::lock_guard lock(FormListLock());
    Form *form = Find<Form>(AUserId);
    if (!form)
        return;
    if (AWhy == peCancelled)
        form->RequestDelayClose();
    else
        form->PeerGone(AWhy);
}

template <typename Form> void CloseAll()
{
    std::lock_guard lock(FormListLock());
    const QList<TfrmInvitation *> forms = List<Form>();
    List<Form>().clear();
    for (TfrmInvitation *form : forms)
        delete form;
}

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TfrmInvitation", AText);
}

} // namespace

TfrmInvitation::TTimings &TfrmInvitation::Timings()
{
    static TTimings timings;
    return timings;
}

// ---- the popup ----------------------------------------------------------------------------

TfrmInvitation::TfrmInvitation(bool ACall) : FCall(ACall)
{
    using namespace Layout;
    ResetBorderIcons(biSystemMenu);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    ResizeClient(QSize(261, 152));
    auto *layout = new TLayoutTable(this);
    const QRect client(BorderLeftWidth(), BorderTopHeight() + TitleHeight(), 261, 152);
    const int x = client.left();
    const int y = client.top();
    layout->Build({
        Row(imgboxFace).At(x + 8, y + 8, 80, 80),
        Row(lblShowName).At(x + 94, y + 14),
        Row(lblText).At(x + 94, y + 48),
        Row(btnAccept)
            .At(W - BorderRightWidth() - 154, H - BorderBottomHeight() - 30, 70, 24)
            .Anchored(akRight | akBottom)
            .Caption(Tr("接受")),
        Row(btnRefuse)
            .At(W - BorderRightWidth() - 78, H - BorderBottomHeight() - 30, 70, 24)
            .Anchored(akRight | akBottom)
            .Caption(Tr("拒绝")),
    });
    imgboxFace->SetShowFrame(false);
    lblShowName->SetAutoOpen(false);
    lblShowName->SetAutoSize(true);
    lblText->SetAutoSize(true);
    if (FCall) {
        lblShowName->setCursor(Qt::PointingHandCursor);
        connect(lblShowName, &TRyLabel::Clicked, this, &TfrmInvitation::lblShowNameClick);
    }
    connect(btnAccept, &TRyBitBtn::clicked, this, &TfrmInvitation::btnAcceptClick);
    connect(btnRefuse, &TRyBitBtn::clicked, this, &TfrmInvitation::btnRefuseClick);
    tmClose.setInterval(Timings().CloseInterval);
    connect(&tmClose, &QTimer::timeout, this, &TfrmInvitation::tmCloseTimer);
    tmAnswerTimeOut.setSingleShot(true);
    connect(&tmAnswerTimeOut, &QTimer::timeout, this, [this] {
        kLog.Guard("AnswerTimeOut", [&] {
            Refuse();
            close();
        });
    });
}

TfrmInvitation::~TfrmInvitation()
{
    List<TfrmAVChatRequest>().removeAll(this);
    List<TfrmRemoteDesktopRequest>().removeAll(this);
}

void TfrmInvitation::LoadData(TOtherUser *AUser, TKind AKind)
{
    kLog.Guard("LoadData", [&] {
        FKind = AKind;
        QString caption;
        QString text;
        switch (AKind) {
        case ikVoice:
            caption = Tr("语音会话邀请");
            text = Tr("对方邀请你进行语音会话");
            break;
        case ikVideo:
            caption = Tr("视频会话邀请");
            text = Tr("对方邀请你进行视频会话");
            break;
        case ikRemoteDesktop:
            caption = Tr("远程协助邀请");
            text = Tr("对方邀请你进行远程协助");
            break;
        }
        setWindowTitle(caption);
        lblText->SetCaption(text);
        lblText->adjustSize();
        FUserId = AUser->UserId();
        lblShowName->SetCaption(DisplayText(AUser->GetShowTrueName(false)));
        lblShowName->adjustSize();
        lblShowName->setAccessibleName(lblShowName->Caption());
        setAccessibleDescription(text);
        UpdateImgBoxFace(AUser);
        tmAnswerTimeOut.start(Timings().AnswerTimeOut);
    });
}

void TfrmInvitation::UpdateImgBoxFace(TOtherUser *AUser)
{
    imgboxFace->SetGrayed(false);
    if (AUser->FaceIamgeGetted() && imgboxFace->LoadFromFile(AUser->GetLocalFaceFile()))
        return;
    if (ResourceManager)
        imgboxFace->LoadFromGPImage(AUser->Sex() == usWomen ? ResourceManager->Women_Super()
                                                            : ResourceManager->Man_Super());
}

void TfrmInvitation::RequestDelayClose()
{
    FDelayClose = true;
    tmClose.start(Timings().CloseInterval);
}

void TfrmInvitation::PeerGone(TPeerEnd AWhy)
{
    kLog.Guard("PeerGone", [&] {
        // The manager has ended the invitation: nothing is left to answer.
        FAnswered = true;
        tmAnswerTimeOut.stop();
        btnAccept->hide();
        btnRefuse->hide();
        QString reason;
        if (GlobalClient)
            reason = FCall ? GlobalClient->AVChatManager()->EndReason()
                           : GlobalClient->RemoteDesktopManager()->EndReason();
        QString text;
        switch (AWhy) {
        case peSignedOut:
            text = Tr("对方已离线，邀请已取消");
            break;
        case peNotReached:
        case peAnswerNotReached:
            text = Tr("%1，邀请已取消").arg(reason.isEmpty() ? Tr("应答未能送达对方") : reason);
            break;
        case pePeerNotReached:
            text = Tr("对方的请求未能送达，邀请已取消");
            break;
        case peCancelled:
        case peLost:
            text = Tr("连接中断，邀请已取消");
            break;
        }
        lblText->SetCaption(text);
        lblText->adjustSize();
        setAccessibleDescription(text);
        FDelayClose = true;
        tmClose.start(Timings().PeerGoneShown);
    });
}

void TfrmInvitation::tmCloseTimer()
{
    if (FCanClose && FDelayClose) {
        tmClose.stop();
        close();
    }
}

void TfrmInvitation::Refuse()
{
    if (FAnswered)
        return;
    FAnswered = true;
    RefuseCall(FUserId, FCall);
}

void TfrmInvitation::btnAcceptClick()
{
    kLog.Guard("btnAcceptClick", [&] {
        FCanClose = false;
        FAccepting = true;
        kLog.Guard("OpenChatForm", [&] { OpenChatForm(FUserId, false); });
        FAccepting = false;
        FCanClose = true;
        TfrmChat *chat = FindChatForm(FUserId);
        if (!chat)
            return;
        FAnswered = true;
        tmAnswerTimeOut.stop();
        if (FCall)
            chat->AcceptAVChatRequest();
        else
            chat->AcceptRemoteDesktopRequest();
        close();
    });
}

void TfrmInvitation::btnRefuseClick()
{
    kLog.Guard("btnRefuseClick", [&] {
        Refuse();
        close();
    });
}

void TfrmInvitation::lblShowNameClick()
{
    if (ChatWindowCommands().OpenViewContactForm)
        ChatWindowCommands().OpenViewContactForm(FUserId, QString());
}

void TfrmInvitation::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    TRyHintForm::keyPressEvent(AEvent);
}

void TfrmInvitation::closeEvent(QCloseEvent *AEvent)
{
    // Closed by its user without an answer: that is a refusal, so the caller is not left
    // ringing. A popup closed because the caller cancelled sends nothing.
    if (!FDelayClose)
        kLog.Guard("FormClose", [&] { Refuse(); });
    tmAnswerTimeOut.stop();
    tmClose.stop();
    TRyHintForm::closeEvent(AEvent);
}

TfrmAVChatRequest::TfrmAVChatRequest() : TfrmInvitation(true)
{
    List<TfrmAVChatRequest>().append(this);
}

TfrmRemoteDesktopRequest::TfrmRemoteDesktopRequest() : TfrmInvitation(false)
{
    List<TfrmRemoteDesktopRequest>().append(this);
}

// ---- unit routines ------------------------------------------------------------------------

TfrmAVChatRequest *FindAVChatRequestForm(qint32 AUserId)
{
    return Find<TfrmAVChatRequest>(AUserId);
}

void OpenAVChatRequestForm(qint32 AUserId, bool AVoice)
{
    kLog.Guard("OpenAVChatRequestForm", [&] {
        Open<TfrmAVChatRequest>(AUserId,
                                AVoice ? TfrmInvitation::ikVoice : TfrmInvitation::ikVideo);
    });
}

void DelayCloseAVChatRequestForm(qint32 AUserId)
{
    DelayClose<TfrmAVChatRequest>(AUserId);
}

void CloseAllAVChatRequestForms()
{
    CloseAll<TfrmAVChatRequest>();
}

TfrmRemoteDesktopRequest *FindRemoteDesktopRequestForm(qint32 AUserId)
{
    return Find<TfrmRemoteDesktopRequest>(AUserId);
}

void OpenRemoteDesktopRequestForm(qint32 AUserId)
{
    kLog.Guard("OpenRemoteDesktopRequestForm",
               [&] { Open<TfrmRemoteDesktopRequest>(AUserId, TfrmInvitation::ikRemoteDesktop); });
}

void DelayCloseRemoteDesktopRequestForm(qint32 AUserId)
{
    DelayClose<TfrmRemoteDesktopRequest>(AUserId);
}

void CloseAllRemoteDesktopRequestForms()
{
    CloseAll<TfrmRemoteDesktopRequest>();
}

std::vector<std::unique_ptr<TBindingEvent>> InvitationBindingEvents()
{
    std::vector<std::unique_ptr<TBindingEvent>> events;
    events.push_back(Notices::OnAVChatRequest.Subscribe([](qint32 AUserId, int AVoiceOnly) {
        if (!FindChatForm(AUserId))
            OpenAVChatRequestForm(AUserId, AVoiceOnly == 1);
    }));
    events.push_back(Notices::OnAVChatCancel.Subscribe(
        [](qint32 AUserId, TPeerEnd AWhy) { Ended<TfrmAVChatRequest>(AUserId, AWhy); }));
    events.push_back(Notices::OnRemoteDesktopRequest.Subscribe([](qint32 AUserId, int) {
        if (!FindChatForm(AUserId))
            OpenRemoteDesktopRequestForm(AUserId);
    }));
    events.push_back(Notices::OnRemoteDesktopCancel.Subscribe(
        [](qint32 AUserId, TPeerEnd AWhy) { Ended<TfrmRemoteDesktopRequest>(AUserId, AWhy); }));
    return events;
}
