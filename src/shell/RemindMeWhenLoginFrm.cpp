/*
 * Shows a small window in the lower right corner of the screen when a contact comes online.
 * ShowRemindMeWhenLogin looks the contact up, fills a new form through SetContact and enters it in
 * the shared list that Reminders returns, or raises the form already open for that user. From
 * there the form runs by itself: its buttons and links go through DialogWizard, and a one-second
 * timer closes it. Closing deletes the form, and the destructor takes it off the list.
 * FormListLock guards the list while forms are added, searched for and removed.
 */
#include "shell/RemindMeWhenLoginFrm.h"

#include "UI/Button.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "dialogwizard/DialogWizard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <mutex>

namespace {

const TLogScope kLog("RemindMeWhenLoginFrm", "TfrmRemindMeWhenLogin");

// Built on first use. The QPointer entries turn null when their form is destroyed, so readers test
// each one before using it.
QList<QPointer<TfrmRemindMeWhenLogin>> &Reminders()
{
    static QList<QPointer<TfrmRemindMeWhenLogin>> list;
    return list;
}

// Client types 4 and 6 get the Android badge in LoadFace.
bool IsAndroid(quint8 AClientType)
{
    return AClientType == 4 || AClientType == 6;
}

bool IsIPhone(quint8 AClientType)
{
    return AClientType == 3 || AClientType == 5;
}

} // namespace

TfrmRemindMeWhenLogin::TfrmRemindMeWhenLogin(QWidget *AParent) : TRyHintForm(AParent)
{
    // Called from here so that this class's InitFormParams runs: during the base constructor a
    // virtual call could reach only the base version.
    InitFormParams();
    ApplyFormParams();
    ResetBorderIcons(biSystemMenu);
    // close() is therefore the end of the form: Qt deletes it afterwards, and the destructor
    // removes its list entry.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("上线提醒"));
    setAccessibleName(tr("上线提醒"));
    ResizeClient(QSize(234, 136));
    const QPoint origin(BorderLeftWidth(), BorderTopHeight() + TitleHeight());
    btnStartChat = new TRyButton(this);
    btnStartChat->SetCaption(tr("聊天会话"));
    btnStartChat->setAccessibleName(tr("聊天会话"));
    btnStartChat->setGeometry(QRect(origin + QPoint(80, 105), QSize(70, 24)));
    btnClose = new TRyButton(this);
    btnClose->SetCaption(tr("关闭"));
    btnClose->setAccessibleName(tr("关闭"));
    btnClose->setGeometry(QRect(origin + QPoint(156, 105), QSize(70, 24)));
    imgboxFace = new TRyImageBox(this);
    imgboxFace->setGeometry(QRect(origin + QPoint(7, 9), QSize(80, 80)));
    imgboxFace->setCursor(Qt::PointingHandCursor);
    imgboxFace->setToolTip(tr("用户头像，点击打开个人资料。"));
    // Clicks on the picture are picked up in eventFilter.
    imgboxFace->installEventFilter(this);
    lblShowName = new TRyLinkLabel(this);
    lblShowName->SetAutoOpen(false);
    lblShowName->move(origin + QPoint(93, 8));
    lblOnlineText = new TRyLabel(this);
    lblOnlineText->SetCaption(tr("已上线"));
    lblOnlineText->move(origin + QPoint(93, 34));
    tmCloseSelf.setInterval(1000);
    connect(&tmCloseSelf, &QTimer::timeout, this, [this] { tmCloseSelfTimer(); });
    // FUserId is read at the click, not now, so the contact given later by SetContact is the one
    // opened. The form closes even when there is no wizard to open a chat.
    connect(btnStartChat, &TRyBaseButton::clicked, this, [this] {
        if (DialogWizard)
            DialogWizard->OpenChatForm(FUserId, false);
        close();
    });
    connect(btnClose, &TRyBaseButton::clicked, this, [this] { close(); });
    connect(lblShowName, &TRyLinkLabel::Clicked, this, [this] {
        if (DialogWizard)
            DialogWizard->OpenViewContactForm(FUserId, QString());
    });
}

// The entry still points to this form here, since Qt clears QPointers only in the base
// destructors, so removeAll can match it. CloseAllRemindMeWhenLoginForms deletes forms while
// holding the same lock, which must therefore allow its own thread to take it again.
TfrmRemindMeWhenLogin::~TfrmRemindMeWhenLogin()
{
    std::lock_guard lock(FormListLock());
    Reminders().removeAll(this);
}

void TfrmRemindMeWhenLogin::InitFormParams()
{
    TRyHintForm::InitFormParams();
    SetShowInTaskBar(false);
}

void TfrmRemindMeWhenLogin::showEvent(QShowEvent *AEvent)
{
    TRyHintForm::showEvent(AEvent);
    // A form that is hidden and shown again gets its full time.
    FTicks = 0;
    tmCloseSelf.start();
}

bool TfrmRemindMeWhenLogin::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The click is only observed: the event goes on to the base class either way.
    if (AWatched == imgboxFace && AEvent->type() == QEvent::MouseButtonRelease && DialogWizard)
        DialogWizard->OpenViewContactForm(FUserId, QString());
    return TRyHintForm::eventFilter(AWatched, AEvent);
}

void TfrmRemindMeWhenLogin::tmCloseSelfTimer()
{
    // With CloseAfterTicks at 9 and one tick a second, ticks 1 to 9 pass and the tenth closes the
    // form, since 10 > 9.
    if (++FTicks > CloseAfterTicks) {
        // Deletion after close() is deferred, so the timer is stopped first and cannot tick again
        // in between.
        tmCloseSelf.stop();
        close();
    }
}

// AContact must not be null. The id, the name and the picture are taken over here and the pointer
// is not kept, so the contact need only stay valid during the call.
void TfrmRemindMeWhenLogin::SetContact(TContact *AContact)
{
    FUserId = AContact->UserId();
    const QString name = DisplayText(AContact->GetShowTrueName(false));
    lblShowName->SetCaption(name);
    lblShowName->setAccessibleName(name);
    LoadFace(*AContact);
}

void TfrmRemindMeWhenLogin::LoadFace(const TContact &AContact)
{
    if (!ResourceManager)
        return;
    // A hidden contact is treated as offline and gets the grey picture.
    const bool online = AContact.LoginStatus() != lsOffline && AContact.LoginStatus() != lsHide;
    const quint8 client = AContact.ClientType();
    // For other client types this binds to an empty image, which lives as long as the reference;
    // the null test below then skips the badge.
    const QImage &badge = IsAndroid(client)  ? ResourceManager->Client_Andorid_super()
                          : IsIPhone(client) ? ResourceManager->Client_IOS_super()
                                             : QImage();
    const QString file = AContact.GetLocalFaceFile();
    // Both the loaded image and its file are required, because the badge case draws from the file
    // and the other cases from the image.
    const bool hasFace = !AContact.SourceFaceImage().isNull() && !file.isEmpty();
    const bool women = AContact.Sex() == usWomen;
    QImage picture;
    if (!online) {
        picture = hasFace ? TSkinHelper::GrayImage(AContact.SourceFaceImage())
                          : (women ? ResourceManager->Women_Super_Gray()
                                   : ResourceManager->Man_Super_Gray());
    } else if (client == 1) {
        picture = hasFace
                      ? AContact.SourceFaceImage()
                      : (women ? ResourceManager->Women_Super() : ResourceManager->Man_Super());
    } else if (!badge.isNull()) {
        picture = hasFace ? DrawFaceFileWithClientIcon(file, badge, 80)
                          : DrawFaceWithClientIcon(women ? ResourceManager->Women_Super()
                                                         : ResourceManager->Man_Super(),
                                                   badge, 80);
    }
    // Any other client kind online leaves the picture empty.
    imgboxFace->ClearData();
    if (!picture.isNull())
        imgboxFace->LoadFromGPImage(picture);
}

// Takes the lock itself, though ShowRemindMeWhenLogin calls it with the lock already held.
TfrmRemindMeWhenLogin *FindRemindMeWhenLoginForm(qint32 AUserId)
{
    std::lock_guard lock(FormListLock());
    for (const QPointer<TfrmRemindMeWhenLogin> &form : Reminders())
        if (form && form->UserId() == AUserId)
            return form.data();
    return nullptr;
}

void ShowRemindMeWhenLogin(qint32 AUserId)
{
    // Held to the end, so that two notices for the same contact cannot both find no form and open
    // two.
    std::lock_guard lock(FormListLock());
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (!me || me->UserId() == AUserId)
        return;
    if (TfrmRemindMeWhenLogin *open = FindRemindMeWhenLoginForm(AUserId)) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    TContactManager *contacts = GlobalClient->ContactManager();
    auto *form = new TfrmRemindMeWhenLogin();
    {
        // The contact is found and read under the manager's guard; the inner block releases it
        // before the window is shown.
        const auto guard = contacts->Guard();
        TContact *contact = contacts->FindContact(QString::number(AUserId), false);
        if (!contact) {
            // The form is not on the list yet, so its destructor finds nothing to remove.
            delete form;
            return;
        }
        form->SetContact(contact);
    }
    Reminders() << form;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The horizontal place comes from the whole screen, the vertical one from the area free of
        // task bars. On a 1920 by 1080 screen with a 40 pixel bar at the bottom, a form of 240 by
        // 170 goes to x = 1920 - 240 - 15 = 1665 and y = 1040 - 170 - 5 = 865.
        const QRect all = screen->geometry();
        const QRect work = screen->availableGeometry();
        form->move(all.x() + all.width() - form->width() - 15,
                   work.y() + work.height() - form->height() - 5);
    }
    form->show();
    form->raise();
    form->activateWindow();
}

void CloseAllRemindMeWhenLoginForms()
{
    std::lock_guard lock(FormListLock());
    while (!Reminders().isEmpty()) {
        // Taken off the list before the deletion, so the loop moves on even when a destructor
        // throws; the error is logged and the next form follows.
        const QPointer<TfrmRemindMeWhenLogin> form = Reminders().takeFirst();
        try {
            delete form.data();
        } catch (const std::exception &e) {
            kLog.Log(e, "CloseAllRemindMeWhenLoginForms");
        }
    }
}

// The pointers are plain ones, good only until their forms close.
QList<TfrmRemindMeWhenLogin *> RemindMeWhenLoginForms()
{
    QList<TfrmRemindMeWhenLogin *> alive;
    for (const QPointer<TfrmRemindMeWhenLogin> &form : Reminders())
        if (form)
            alive << form.data();
    return alive;
}

void RegisterRemindMeWhenLoginForms(TDialogWizard &AWizard)
{
    AWizard.Routines.CloseAllRemindMeWhenLoginForms = CloseAllRemindMeWhenLoginForms;
}
