#include "chatwindows/ConversationCommon.h"

#include "chatwindows/ChatPageScripts.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/MessageBox.h"
#include "UI/Resource.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "core/AppPaths.h"
#include "core/Common.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace Conversation {

void Raise(QWidget *AForm, QWidget *AFocus)
{
    if (AForm->isMinimized())
        AForm->showNormal();
    AForm->show();
    AForm->repaint();
    AForm->raise();
    AForm->activateWindow();
    if (AFocus)
        AFocus->setFocus();
}

void FocusUnlessTyping(QWidget *ABox)
{
    // A field that takes typed text is the one widget kind that takes input-method text.
    const QWidget *current = ABox->window()->focusWidget();
    if (current && current != ABox && !ABox->isAncestorOf(current)
        && current->testAttribute(Qt::WA_InputMethodEnabled))
        return;
    ABox->setFocus();
}

QPoint TWideningPlace::Place(const QPoint &ATopLeft, int AWidth, const QRect &AArea)
{
    // Standing elsewhere than where it was moved to: the person (or the window manager) put
    // it there, which is its place now.
    if (FMovedTo != ATopLeft)
        FHome.reset();
    const int home = FHome.value_or(ATopLeft.x());
    const QPoint place(std::max(AArea.x(), std::min(home, AArea.x() + AArea.width() - AWidth)),
                       ATopLeft.y());
    if (place.x() == home) {
        FHome.reset();
        FMovedTo.reset();
    } else {
        FHome = home;
        FMovedTo = place;
    }
    return place;
}

void Centre(QWidget *AForm)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    AForm->move(screen.center() - QPoint(AForm->width() / 2, AForm->height() / 2));
}

void PlaceNew(QWidget *AForm, const QWidget *APrevious)
{
    if (!APrevious) {
        Centre(AForm);
        return;
    }
    constexpr int step = 24;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QPoint at = APrevious->pos() + QPoint(step, step);
    if (at.x() + AForm->width() > area.right() + 1 || at.y() + AForm->height() > area.bottom() + 1)
        at = area.topLeft() + QPoint(step, step);
    AForm->move(at);
}

bool IsAltKey(const QKeyEvent *AEvent, int AKey)
{
    return AEvent->key() == AKey && (AEvent->modifiers() & Qt::AltModifier)
           && !(AEvent->modifiers() & Qt::ControlModifier);
}

QString LocalFacePath(const QString &AFaceFile, TUserSex ASex)
{
    if (!AFaceFile.isEmpty()) {
        // Only a plain name within the faces folder: a face name comes from the server.
        const QString name = QFileInfo(AFaceFile).fileName();
        const QString path = QDir(TGlobalClient::GetAppPath_Temp_Faces()).filePath(name);
        if (name == AFaceFile && QFileInfo(path).isFile())
            return path;
    }
    return QDir(TGlobalClient::GetAppPath_Images_WebBrowser())
        .filePath(ASex == usWomen ? QStringLiteral("women_large.png")
                                  : QStringLiteral("man_large.png"));
}

QString SenderFacePath(qint32 ASenderId, const QString &AFaceFile, TUserSex ASex)
{
    if (GlobalClient) {
        if (const TOtherUser *sender = GlobalClient->FindOtherUser(QString::number(ASenderId)))
            return LocalFacePath(sender->FaceFile(), sender->Sex());
    }
    return LocalFacePath(AFaceFile, ASex);
}

QString TimeText(TDateTime AValue)
{
    return DateTimeToQDateTime(AValue).toString(QStringLiteral("HH:mm:ss"));
}

QString HistoryTimeText(TDateTime AValue)
{
    return DateTimeToQDateTime(AValue).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void ShowFirstUnread(TRyDcefChatBox *AView, const QString &AMsgId)
{
    AView->CallPage(QStringLiteral("tolva.showFirstUnread"), QJsonValue(AMsgId));
}

QStringList PlaceInOrder(TRyDcefChatBox *AView, TSuperObjectClass AKind,
                         const QStringList &AMsgIds)
{
    if (AMsgIds.isEmpty())
        return {};
    const QHash<QString, TMessagePlace> places =
        GlobalClient->DatabaseManager()->MessagePlaces(AKind, AMsgIds);
    QJsonObject told;
    for (auto it = places.cbegin(); it != places.cend(); ++it)
        told.insert(it.key(), QJsonArray{double(it->Seq), double(it->Row)});
    AView->CallPage(QStringLiteral("tolva.setPlaces"), told);
    QStringList ordered = AMsgIds;
    const TMessagePlace unknown{std::numeric_limits<qint64>::max(),
                                std::numeric_limits<qint64>::max()};
    std::stable_sort(ordered.begin(), ordered.end(), [&](const QString &A, const QString &B) {
        return places.value(A.toLower(), unknown) < places.value(B.toLower(), unknown);
    });
    return ordered;
}

QList<const TMsgBoxItem_ChatMsg *> UnreadChatInOrder(TRyDcefChatBox *AView, TMsgBoxManager &ABox,
                                                     qint32 ASender)
{
    // The box holds them in the order they came; the page shows them in the history's.
    QHash<QString, const TMsgBoxItem_ChatMsg *> byId;
    QStringList ids;
    for (auto it = ABox.Items().rbegin(); it != ABox.Items().rend(); ++it) {
        if ((*it)->FItemType != mbitChatMsg)
            continue;
        const auto &item = static_cast<const TMsgBoxItem_ChatMsg &>(**it);
        if (item.FSender_UserId != ASender)
            continue;
        ids << item.FMsgId;
        byId.insert(item.FMsgId, &item);
    }
    QList<const TMsgBoxItem_ChatMsg *> ordered;
    for (const QString &id : PlaceInOrder(AView, socChat, ids))
        ordered << byId.value(id);
    return ordered;
}

void InitChatBoxPictures(TRyDcefChatBox *AChatBox)
{
    if (!ResourceManager)
        return;
    const TWebBrowserImageFiles &files = ResourceManager->WebBrowserImageFiles();
    AChatBox->SetWaiting_Image(files.Waiting_Image());
    AChatBox->SetWaiting_File(files.Waiting_File());
    AChatBox->SetSound_Static(files.Sound_Static());
    AChatBox->Setsound_Play(files.Sound_Play());
    AChatBox->SetCloseBottonNotice(files.CloseBottonNotice());
    AChatBox->SetFocusCloseBottonNotice(files.FocusCloseBottonNotice());
}

void SetButtonIcons(std::span<const TButtonIcon> AIcons)
{
    if (!ResourceManager)
        return;
    for (const TButtonIcon &entry : AIcons) {
        if (!entry.Button)
            continue;
        const QImage icon = ResourceManager->GetImageByName(entry.Icon);
        const QImage disabled =
            entry.Disabled.isEmpty() ? QImage() : ResourceManager->GetImageByName(entry.Disabled);
        if (auto *drop = qobject_cast<TRyDropDownButton *>(entry.Button)) {
            drop->SetIconWidth(entry.Size);
            drop->SetIconHeight(entry.Size);
            drop->SetIcon(icon);
            drop->SetDisabledIcon(disabled);
        } else if (auto *bit = qobject_cast<TRyBitBtn *>(entry.Button)) {
            bit->SetIconWidth(entry.Size);
            bit->SetIconHeight(entry.Size);
            bit->SetIcon(icon);
            if (auto *speed = qobject_cast<TRySpeedButton *>(bit))
                speed->SetDisabledIcon(disabled);
        }
    }
}

void AddWarning(TRyDcefChatBox *AChatBox, bool AAtTop)
{
    QString icon;
    if (ResourceManager)
        icon = TLocalScheme::Instance().FileToUrl(
            ResourceManager->WebBrowserImageFiles().WarningImage());
    AChatBox->AddHtmlLine(ChatPageScripts::Warning(icon, AAtTop));
}

namespace {

QHash<const QWidget *, int> &UnsavedCounts()
{
    static QHash<const QWidget *, int> counts;
    return counts;
}

} // namespace

QString NotSavedText()
{
    return QCoreApplication::translate("Conversation",
                                       "消息未能保存到本机，磁盘空间可能已满！请释放空间后重发，"
                                       "关闭窗口前它只在这里。");
}

QString OwnPictureLines(const QString &ASuperObjects)
{
    TChatManager *chat = GlobalClient->ChatManager();
    const QDir folder(GlobalClient->CurrentUser()->GetUserPath_ChatFiles());
    QStringList lines = ASuperObjects.split(QStringLiteral("\r\n"));
    for (QString &line : lines) {
        const qsizetype bar = line.indexOf(u'|');
        const QString code = line.left(bar);
        if (bar < 0 || !code.contains(QLatin1String("[Msg_Image]"), Qt::CaseInsensitive))
            continue;
        const QString copy = folder.filePath(chat->GetFileNameFromSuperObjectCode(code));
        if (QFileInfo(copy).isFile())
            line = ElementLine(code, copy);
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TellOutcome(TRyDcefChatBox *AChatBox, const QString &AReason)
{
    AChatBox->AddHtmlLine(ChatPageScripts::Hint(QStringLiteral("MessageNotSent"), AReason));
}

void TOwnBubbles::Show(const QString &AMsgId, const std::function<void()> &ADraw)
{
    if (FShown.contains(AMsgId))
        return;
    FShown.insert(AMsgId);
    ADraw();
}

void TOwnBubbles::Show(const QString &AMsgId, TMessageState AState, const QString &AReason,
                       const std::function<void()> &ADraw)
{
    Show(AMsgId, ADraw);
    FView->SetSendState(AMsgId, AState, AReason);
}

bool TOwnBubbles::SetState(const QString &AMsgId, TMessageState AState, const QString &AReason)
{
    if (!FShown.contains(AMsgId))
        return false;
    FView->SetSendState(AMsgId, AState, AReason);
    return true;
}

void TellFileRecordNotKept(TRyDcefChatBox *AChatBox)
{
    TellOutcome(AChatBox, QCoreApplication::translate(
                              "Conversation", "上面的文件记录未能保存到本机，磁盘空间可能已满！"));
}

void TellHistoryNotCleared()
{
    RyMessageBox(
        QCoreApplication::translate("Conversation", "聊天记录未能清空，磁盘空间可能已满！"), mbtOK,
        mbiWarning);
}

void SetUnsaved(QWidget *AForm, int ACount)
{
    QHash<const QWidget *, int> &counts = UnsavedCounts();
    if (ACount <= 0) {
        counts.remove(AForm);
        return;
    }
    if (!counts.contains(AForm))
        QObject::connect(AForm, &QObject::destroyed, [AForm] { UnsavedCounts().remove(AForm); });
    counts.insert(AForm, ACount);
}

int Unsaved(const QWidget *AForm)
{
    return UnsavedCounts().value(AForm);
}

int UnsavedInAll()
{
    int all = 0;
    for (const int count : std::as_const(UnsavedCounts()))
        all += count;
    return all;
}

bool MayDropUnsaved(int ACount)
{
    if (ACount <= 0)
        return true;
    const QString text =
        QCoreApplication::translate(
            "Conversation", "有 %1 条消息未能保存到本机（磁盘空间可能已满），关闭后将丢失。"
                            "确定要关闭吗？")
            .arg(ACount);
    // Enter keeps the window: only a deliberate "是" lets the message go.
    return RyMessageBox(text, mbtYesNo, mbiWarning, mbdSecond) == mrYes;
}

bool SignedInToStart(const QString &ASession)
{
    if (GlobalClient && GlobalClient->Logined())
        return true;
    RyMessageBox(QCoreApplication::translate("Conversation", "未登录，无法发起%1！").arg(ASession),
                 mbtOK, mbiWarning);
    return false;
}

void StartLoading(TRyDcefChatBox *AChatBox)
{
    AChatBox->AddHtmlLine(ChatPageScripts::ClearMoreRecordLink());
    const QString picture =
        QDir(AppPaths::Images_Loading()).filePath(QStringLiteral("loading.gif"));
    AChatBox->AddHtmlLine(ChatPageScripts::Loading(TLocalScheme::Instance().FileToUrl(picture)));
}

void ShowSuperObject(std::initializer_list<TRyDcefChatBox *> AViews, const TSuperObjectItem &AItem,
                     bool ADeleted)
{
    for (TRyDcefChatBox *view : AViews) {
        if (!view)
            continue;
        if (ADeleted && AItem.WriteErrno != 0)
            view->FailSuperObjectDownload(AItem.SuperObjectCode, AItem.WriteErrno);
        else if (ADeleted)
            view->UpdateSuperObjectDeletedStatus(AItem.MsgId.toLatin1(), AItem.SuperObjectCode,
                                                 QString());
        else
            view->UpdateSuperObjectStatus(AItem.MsgId.toLatin1(), AItem.SuperObjectCode,
                                          AItem.FilePath);
    }
}

} // namespace Conversation
