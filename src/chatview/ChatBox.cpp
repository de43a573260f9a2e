// The conversation view component.
#include "chatview/ChatBox.h"

#include "UI/FontString.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBoxContent.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString UnitName = QStringLiteral("RyUI_WebBrowser");

template <typename F> void Guard(const char *APosition, F &&AWork)
{
    try {
        AWork();
    } catch (const std::exception &e) {
        LogUIException(QString::fromUtf8(e.what()), QStringLiteral("UI.bpl"), UnitName, QString(),
                       QStringLiteral("TRyDcefChatBox.") + QLatin1String(APosition));
    }
}

// The pages of the three layouts.
const char *const LayoutPages[] = {"single.html", "group.html", "history.html"};

// The skin's background picture, served to transparent views as "local://skin/".
const QString SkinRoot = QStringLiteral("skin");

TRyChatBoxEntry MakeEntry(const QString &AFaceFile, const QString &ASenderName,
                          qint32 ASenderUserId, const QString &ASenderUserName,
                          const QString &ASendTime, const QByteArray &AMsgId,
                          const QString &AContent, const QString &AFontString, bool AIsHistory,
                          const QString &ASuperObjects, bool AFlag, bool AImportant,
                          qint32 AOriginalMessage = 0)
{
    TRyChatBoxEntry e;
    e.FaceFile = AFaceFile;
    e.SenderName = ASenderName;
    e.SenderUserId = ASenderUserId;
    e.SenderUserName = ASenderUserName;
    e.SendTime = ASendTime;
    e.MsgId = AMsgId;
    e.Content = AContent;
    e.FontString = AFontString;
    e.IsHistory = AIsHistory;
    e.SuperObjects = ASuperObjects;
    e.Flag = AFlag;
    e.Important = AImportant;
    e.OriginalMessage = AOriginalMessage;
    return e;
}

// The page address of the icon of a file's type. The icon files live in the system's
// temporary folder, which is not served: each one is served alone under a name made of its
// own GUID.
QString ExtIconUrl(const QString &AFileName)
{
    const QString file = ResourceManager->GetExtIconFile(AFileName);
    const QString guid = QFileInfo(file).fileName().section(u'}', 0, 0).mid(1).toLower();
    if (guid.isEmpty() || QFileInfo(file).size() == 0)
        return QString();
    const QString root = QStringLiteral("exticon-") + guid;
    TLocalScheme::Instance().SetFileRoot(root, file);
    return QStringLiteral("local://%1/").arg(root);
}

} // namespace

TRyDcefChatBox::TRyDcefChatBox(QWidget *AParent)
    : TRyCustomControl(AParent), FWebBrowser(new TRyDcefWebBrowser(this))
{
    resize(200, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FWebBrowser);
    FDelayItemTimer.setInterval(100);
    connect(&FDelayItemTimer, &QTimer::timeout, this, &TRyDcefChatBox::OnDelayItemTimer);
    connect(FWebBrowser, &QWebEngineView::loadFinished, this, &TRyDcefChatBox::Chromium1LoadEnd);
    FWebBrowser->SetOnBeforeBrowse([this](const QString &AAction, const QString &AArgument) {
        Chromium1BeforeBrowse(AAction, AArgument);
    });
}

TRyDcefChatBox::~TRyDcefChatBox() = default;

void TRyDcefChatBox::InitWebBrowser()
{
    InitLayout(hlSingle);
}

void TRyDcefChatBox::InitWebBrowserGroup()
{
    InitLayout(hlGroup);
}

void TRyDcefChatBox::InitWebBrowserChatLogs()
{
    InitLayout(hlChatLogs);
}

void TRyDcefChatBox::InitLayout(TLayout ALayout)
{
    if (FCalledInitWebBrowser)
        return;
    Guard("InitWebBrowser", [&] {
        if (!FHasInitWebBrowser) {
            FLayout = ALayout;
            FInitFlag = 0;
            FWebBrowser->load(
                QUrl(QStringLiteral("local://view/") + QLatin1String(LayoutPages[ALayout])));
        }
    });
    FCalledInitWebBrowser = true;
}

QJsonObject TRyDcefChatBox::SkinArgument() const
{
    QJsonObject skin{{QStringLiteral("accent"), QStringLiteral("#2563EB")},
                     {QStringLiteral("font"), UIFontName}};
    if (SkinManager && SkinManager->CurrentTheme())
        skin.insert(QStringLiteral("style"),
                    QFileInfo(SkinManager->CurrentTheme()->Style()).completeBaseName());
    // A transparent view shows the skin's picture behind the page, at the view's place in
    // its window, so that the page continues the window's background.
    const bool picture = SkinManager && SkinManager->CurrentTheme()
                         && !SkinManager->CurrentTheme()->Background_Image().isEmpty();
    if (Transparent() && picture && !SkinManager->SubBackgroundTempFile().isEmpty()) {
        static int version = 0;
        TLocalScheme::Instance().SetFileRoot(SkinRoot, SkinManager->SubBackgroundTempFile());
        const QPoint at = window() ? mapTo(window(), QPoint()) : pos();
        skin.insert(QStringLiteral("background"),
                    QStringLiteral("local://skin/?v=%1").arg(++version));
        skin.insert(QStringLiteral("left"), at.x());
        skin.insert(QStringLiteral("top"), at.y());
    }
    return skin;
}

void TRyDcefChatBox::Chromium1LoadEnd(bool)
{
    Guard("Chromium1LoadEnd", [&] {
        ++FInitFlag;
        if (FInitFlag < 1 || FHasInitWebBrowser)
            return;
        FHasInitWebBrowser = true;
        QJsonObject voice{
            {QStringLiteral("rest"), TLocalScheme::Instance().FileToUrl(FSound_Static)},
            {QStringLiteral("playing"), TLocalScheme::Instance().FileToUrl(Fsound_Play)}};
        const TLocalScheme &scheme = TLocalScheme::Instance();
        QJsonObject notice{{QStringLiteral("rest"), scheme.FileToUrl(FCloseBottonNotice)},
                           {QStringLiteral("hover"), scheme.FileToUrl(FFocusCloseBottonNotice)}};
        QJsonArray emotions;
        if (ResourceManager) {
            for (const TEmotionItem &item : ResourceManager->Emotions())
                emotions.append(
                    QJsonObject{{QStringLiteral("code"), item.EmotionCode()},
                                {QStringLiteral("url"), scheme.FileToUrl(item.EmotionFile())}});
        }
        // The signed-in user, whom mentions may name.
        const QString me = GlobalClient && GlobalClient->CurrentUser()
                                   && GlobalClient->CurrentUser()->UserId() != 0
                               ? QString::number(GlobalClient->CurrentUser()->UserId())
                               : FMentionUserId;
        FWebBrowser->CallPage(
            QStringLiteral("tolva.init"),
            QJsonObject{{QStringLiteral("nonce"), FWebBrowser->WebPage()->Nonce()},
                        {QStringLiteral("skin"), SkinArgument()},
                        {QStringLiteral("voice"), voice},
                        {QStringLiteral("notice"), notice},
                        {QStringLiteral("emotions"), emotions},
                        {QStringLiteral("me"), me}});
        Q_EMIT OnInitWebBrowser();
        FDelayItemTimer.start();
    });
}

void TRyDcefChatBox::OnDelayItemTimer()
{
    Guard("OnDelayItemTimer", [&] {
        // A view that no window initialised gets the one-to-one layout.
        InitWebBrowser();
        if (!FHasInitWebBrowser)
            return;
        while (!FDelayItemList.empty()) {
            std::unique_ptr<TRyChatBoxDelayItem> item = std::move(FDelayItemList.front());
            FDelayItemList.pop_front();
            Guard("OnDelayItemTimer", [&] { Build(item->DelayItemType(), item->Entry(), false); });
        }
        FDelayItemTimer.stop();
    });
}

void TRyDcefChatBox::Chromium1BeforeBrowse(const QString &AAction, const QString &AArgument)
{
    Guard("Chromium1BeforeBrowse", [&] {
        if (AAction == QLatin1String("popmenu")) {
            Q_EMIT OnPopupMenu();
        } else if (AAction == QLatin1String("imagemenu")) {
            FChoosePictureFilePath = AArgument;
            Q_EMIT OnPopupMenu();
        } else if (AAction == QLatin1String("resendmsg")) {
            Q_EMIT OnResendMessage(AArgument);
        } else if (AAction == QLatin1String("nohintautowriteback")) {
            Q_EMIT OnNoHintAutoWriteBack();
        } else {
            Q_EMIT OnLinkAction(AAction, AArgument);
        }
    });
}

void TRyDcefChatBox::AddHtmlLine(const QString &AHtml)
{
    Guard("AddHtmlLine", [&] { FWebBrowser->RunScript(AHtml); });
}

void TRyDcefChatBox::CallPage(const QString &AFunction, const QJsonValue &AArgument)
{
    Guard("CallPage", [&] { FWebBrowser->CallPage(AFunction, AArgument); });
}

void TRyDcefChatBox::ClearChatItems()
{
    CallPage(QStringLiteral("tolva.clear"), QJsonValue());
}

void TRyDcefChatBox::ChangeBackground()
{
    Guard("ChangeBackground", [&] {
        if (SkinManager) {
            const QPoint at = window() ? mapTo(window(), QPoint()) : pos();
            FWebBrowser->EnableDrawWindowBkg(SkinManager->SubBackground(), -at.x(), -at.y());
        }
        if (FHasInitWebBrowser)
            FWebBrowser->CallPage(QStringLiteral("tolva.setSkin"), SkinArgument());
    });
}

void TRyDcefChatBox::DisabledAllRecentMessageLinks(const QString &AMsgId)
{
    CallPage(QStringLiteral("tolva.disableLink"), QStringLiteral("resendMsg") + AMsgId);
}

void TRyDcefChatBox::DisabledAllNoHintAutoWriteBackLinks(const QString &msgid_autoback)
{
    CallPage(QStringLiteral("tolva.disableLink"),
             QStringLiteral("NoHintAutoWriteBack") + msgid_autoback.toUpper());
}

bool TRyDcefChatBox::FindHtmlObj(const QString &) const
{
    return false;
}

void TRyDcefChatBox::Enqueue(TRyChatBoxDelayItemType AType, TRyChatBoxEntry AEntry)
{
    Guard("Enqueue", [&] {
        if (FHasInitWebBrowser && FDelayItemList.empty()) {
            Build(AType, AEntry, false);
            return;
        }
        FDelayItemList.push_back(std::make_unique<TRyChatBoxDelayItem>(AType, std::move(AEntry)));
        FDelayItemTimer.start();
    });
}

void TRyDcefChatBox::AddSendMessage(const QString &CurrentUserFaceFile, const QString &ASenderName,
                                    qint32 ASenderUserId, const QString &ASenderUserName,
                                    const QString &ASendTime, const QByteArray &AMsgId,
                                    const QString &AContent, const QString &AFontString,
                                    bool AIsHistory, const QString &ASuperObjects,
                                    bool AIsResendMessage, bool AImportant,
                                    qint32 AOriginalMessage)
{
    Enqueue(cbditAddSendMessage,
            MakeEntry(CurrentUserFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime,
                      AMsgId, AContent, AFontString, AIsHistory, ASuperObjects, AIsResendMessage,
                      AImportant, AOriginalMessage));
}

void TRyDcefChatBox::AddRecvMessage(const QString &CurrentOtherFaceFile,
                                    const QString &ASenderName, qint32 ASenderUserId,
                                    const QString &ASenderUserName, const QString &ASendTime,
                                    const QByteArray &AMsgId, const QString &AContent,
                                    const QString &AFontString, bool AIsHistory,
                                    const QString &ASuperObjects, bool AIsAutoWriteBack,
                                    bool AImportant, qint32 AOriginalMessage)
{
    Enqueue(cbditAddRecvMessage,
            MakeEntry(CurrentOtherFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime,
                      AMsgId, AContent, AFontString, AIsHistory, ASuperObjects, AIsAutoWriteBack,
                      AImportant, AOriginalMessage));
}

void TRyDcefChatBox::AddRecvMessageGroup(const QString &AFaceFile, const QString &ASenderName,
                                         qint32 ASenderUserId, const QString &ASenderUserName,
                                         const QString &ASendTime, const QByteArray &AMsgId,
                                         const QString &AContent, const QString &AFontString,
                                         bool AIsHistory, const QString &ASuperObjects,
                                         bool AImportant, qint32 AOriginalMessage)
{
    Enqueue(cbditAddRecvMessageGroup,
            MakeEntry(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                      AContent, AFontString, AIsHistory, ASuperObjects, false, AImportant,
                      AOriginalMessage));
}

void TRyDcefChatBox::AddRecvMessageRecord(const QString &ASenderName, qint32 ASenderUserId,
                                          const QString &ASenderUserName, const QString &ASendTime,
                                          const QByteArray &AMsgId, const QString &AContent,
                                          const QString &AFontString, bool AIsHistory,
                                          const QString &ASuperObjects, bool AIsAutoWriteBack,
                                          bool AImportant)
{
    Enqueue(cbditAddRecvMessageRecord,
            MakeEntry(QString(), ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                      AContent, AFontString, AIsHistory, ASuperObjects, AIsAutoWriteBack,
                      AImportant));
}

void TRyDcefChatBox::AddSendHistroyMessage(const QString &AFaceFile, const QString &ASenderName,
                                           qint32 ASenderUserId, const QString &ASenderUserName,
                                           const QString &ASendTime, const QByteArray &AMsgId,
                                           const QString &AContent, const QString &AFontString,
                                           bool AIsHistory, const QString &ASuperObjects,
                                           bool AIsResendMessage, bool AImportant,
                                           qint32 AOriginalMessage)
{
    Guard("AddSendHistroyMessage", [&] {
        Build(cbditAddSendMessage,
              MakeEntry(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                        AContent, AFontString, AIsHistory, ASuperObjects, AIsResendMessage,
                        AImportant, AOriginalMessage),
              true);
    });
}

void TRyDcefChatBox::AddRecvHistroyMessage(const QString &AFaceFile, const QString &ASenderName,
                                           qint32 ASenderUserId, const QString &ASenderUserName,
                                           const QString &ASendTime, const QByteArray &AMsgId,
                                           const QString &AContent, const QString &AFontString,
                                           bool AIsHistory, const QString &ASuperObjects,
                                           bool AIsAutoWriteBack, bool AImportant,
                                           qint32 AOriginalMessage)
{
    Guard("AddRecvHistroyMessage", [&] {
        Build(cbditAddRecvMessage,
              MakeEntry(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                        AContent, AFontString, AIsHistory, ASuperObjects, AIsAutoWriteBack,
                        AImportant, AOriginalMessage),
              true);
    });
}

void TRyDcefChatBox::AddRecvHistroyMessageGroup(
    const QString &AFaceFile, const QString &ASenderName, qint32 ASenderUserId,
    const QString &ASenderUserName, const QString &ASendTime, const QByteArray &AMsgId,
    const QString &AContent, const QString &AFontString, bool AIsHistory,
    const QString &ASuperObjects, bool AImportant, qint32 AOriginalMessage)
{
    Guard("AddRecvHistroyMessageGroup", [&] {
        Build(cbditAddRecvMessageGroup,
              MakeEntry(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                        AContent, AFontString, AIsHistory, ASuperObjects, false, AImportant,
                        AOriginalMessage),
              true);
    });
}

void TRyDcefChatBox::AddSendGroupMessage(const QString &AFaceFile, const QString &ASenderName,
                                         qint32 ASenderUserId, const QString &ASenderUserName,
                                         const QString &ASendTime, const QByteArray &AMsgId,
                                         const QString &AContent, const QString &AFontString,
                                         bool AIsHistory, const QString &ASuperObjects,
                                         bool AImportant, qint32 AOriginalMessage)
{
    AddSendMessage(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                   AContent, AFontString, AIsHistory, ASuperObjects, false, AImportant,
                   AOriginalMessage);
}

void TRyDcefChatBox::AddSendRoomMessage(const QString &AFaceFile, const QString &ASenderName,
                                        qint32 ASenderUserId, const QString &ASenderUserName,
                                        const QString &ASendTime, const QByteArray &AMsgId,
                                        const QString &AContent, const QString &AFontString,
                                        bool AIsHistory, const QString &ASuperObjects,
                                        bool AImportant, qint32 AOriginalMessage)
{
    AddSendMessage(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                   AContent, AFontString, AIsHistory, ASuperObjects, false, AImportant,
                   AOriginalMessage);
}

void TRyDcefChatBox::AddRecvGroupMessage(const QString &AFaceFile, const QString &ASenderName,
                                         qint32 ASenderUserId, const QString &ASenderUserName,
                                         const QString &ASendTime, const QByteArray &AMsgId,
                                         const QString &AContent, const QString &AFontString,
                                         bool AIsHistory, const QString &ASuperObjects,
                                         bool AImportant, qint32 AOriginalMessage)
{
    AddRecvMessageGroup(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                        AContent, AFontString, AIsHistory, ASuperObjects, AImportant,
                        AOriginalMessage);
}

void TRyDcefChatBox::AddRecvRoomMessage(const QString &AFaceFile, const QString &ASenderName,
                                        qint32 ASenderUserId, const QString &ASenderUserName,
                                        const QString &ASendTime, const QByteArray &AMsgId,
                                        const QString &AContent, const QString &AFontString,
                                        bool AIsHistory, const QString &ASuperObjects,
                                        bool AImportant, qint32 AOriginalMessage)
{
    AddRecvMessageGroup(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                        AContent, AFontString, AIsHistory, ASuperObjects, AImportant,
                        AOriginalMessage);
}

void TRyDcefChatBox::AddSendHistroyGroupMessage(
    const QString &AFaceFile, const QString &ASenderName, qint32 ASenderUserId,
    const QString &ASenderUserName, const QString &ASendTime, const QByteArray &AMsgId,
    const QString &AContent, const QString &AFontString, bool AIsHistory,
    const QString &ASuperObjects, bool AImportant, qint32 AOriginalMessage)
{
    AddSendHistroyMessage(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime,
                          AMsgId, AContent, AFontString, AIsHistory, ASuperObjects, false,
                          AImportant, AOriginalMessage);
}

void TRyDcefChatBox::AddSendHistroyRoomMessage(const QString &AFaceFile,
                                               const QString &ASenderName, qint32 ASenderUserId,
                                               const QString &ASenderUserName,
                                               const QString &ASendTime, const QByteArray &AMsgId,
                                               const QString &AContent, const QString &AFontString,
                                               bool AIsHistory, const QString &ASuperObjects,
                                               bool AImportant, qint32 AOriginalMessage)
{
    AddSendHistroyMessage(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime,
                          AMsgId, AContent, AFontString, AIsHistory, ASuperObjects, false,
                          AImportant, AOriginalMessage);
}

void TRyDcefChatBox::AddRecvHistroyGroupMessage(
    const QString &AFaceFile, const QString &ASenderName, qint32 ASenderUserId,
    const QString &ASenderUserName, const QString &ASendTime, const QByteArray &AMsgId,
    const QString &AContent, const QString &AFontString, bool AIsHistory,
    const QString &ASuperObjects, bool AImportant, qint32 AOriginalMessage)
{
    AddRecvHistroyMessageGroup(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime,
                               AMsgId, AContent, AFontString, AIsHistory, ASuperObjects,
                               AImportant, AOriginalMessage);
}

void TRyDcefChatBox::AddRecvHistroyRoomMessage(const QString &AFaceFile,
                                               const QString &ASenderName, qint32 ASenderUserId,
                                               const QString &ASenderUserName,
                                               const QString &ASendTime, const QByteArray &AMsgId,
                                               const QString &AContent, const QString &AFontString,
                                               bool AIsHistory, const QString &ASuperObjects,
                                               bool AImportant, qint32 AOriginalMessage)
{
    AddRecvHistroyMessageGroup(AFaceFile, ASenderName, ASenderUserId, ASenderUserName, ASendTime,
                               AMsgId, AContent, AFontString, AIsHistory, ASuperObjects,
                               AImportant, AOriginalMessage);
}

void TRyDcefChatBox::AddSendSMSMessage(const QString &AFaceFile, const QString &ASenderName,
                                       const QString &ASendTime, const QByteArray &AMsgId,
                                       const QString &AContent, const QString &AFontString,
                                       bool AIsHistory)
{
    AddSendMessage(AFaceFile, ASenderName, 0, QString(), ASendTime, AMsgId, AContent, AFontString,
                   AIsHistory, QString(), false, false);
}

void TRyDcefChatBox::AddRecvSMSMessage(const QString &AFaceFile, const QString &ASenderName,
                                       const QString &ASendTime, const QByteArray &AMsgId,
                                       const QString &AContent, const QString &AFontString,
                                       bool AIsHistory)
{
    AddRecvMessage(AFaceFile, ASenderName, 0, QString(), ASendTime, AMsgId, AContent, AFontString,
                   AIsHistory, QString(), false, false);
}

void TRyDcefChatBox::AddSendWebVisitorMessage(const QString &AFaceFile, const QString &ASenderName,
                                              const QString &ASendTime, const QByteArray &AMsgId,
                                              const QString &AContent, const QString &AFontString,
                                              bool AIsHistory)
{
    AddSendMessage(AFaceFile, ASenderName, 0, QString(), ASendTime, AMsgId, AContent, AFontString,
                   AIsHistory, QString(), false, false);
}

void TRyDcefChatBox::AddRecvWebVisitorMessage(const QString &AFaceFile, const QString &ASenderName,
                                              const QString &ASendTime, const QByteArray &AMsgId,
                                              const QString &AContent, const QString &AFontString,
                                              bool AIsHistory)
{
    AddRecvMessage(AFaceFile, ASenderName, 0, QString(), ASendTime, AMsgId, AContent, AFontString,
                   AIsHistory, QString(), false, false);
}

void TRyDcefChatBox::Build(TRyChatBoxDelayItemType AType, const TRyChatBoxEntry &AEntry,
                           bool AAtTop)
{
    // The author's font; a received entry without a font string keeps the page's font.
    QJsonObject font;
    const bool received = AType != cbditAddSendMessage;
    if (!received || !AEntry.FontString.isEmpty()) {
        TUIFont f;
        StringToFont(AEntry.FontString, f, true);
        const int points = f.Size < 0 ? -f.Size * 72 / 96 : f.Size;
        font = QJsonObject{{QStringLiteral("name"), f.Name},
                           {QStringLiteral("size"), qBound(0, points, 72)},
                           {QStringLiteral("color"), f.Color == 0 || (f.Color & 0xFF000000u)
                                                         ? QString()
                                                         : ColorToHtmlString(f.Color)},
                           {QStringLiteral("bold"), bool(f.Style & fsBold)},
                           {QStringLiteral("italic"), bool(f.Style & fsItalic)},
                           {QStringLiteral("underline"), bool(f.Style & fsUnderline)},
                           {QStringLiteral("strike"), bool(f.Style & fsStrikeOut)}};
    }
    const bool record = AType == cbditAddRecvMessageRecord;
    const bool own = record && AEntry.SenderUserName == QLatin1String("currentuser");
    TChatBoxPictures pictures{FWaiting_Image, FSound_Static, QString(), {}};
    if (ResourceManager) {
        pictures.State_Warning = ResourceManager->WebBrowserImageFiles().State_Warning();
        pictures.ExtIconUrl = ExtIconUrl;
    }
    const QJsonArray parts =
        SuperObjectParts(AEntry.Content, AEntry.SuperObjects, QString::fromLatin1(AEntry.MsgId),
                         received && !own, record || AEntry.OriginalMessage != 0, pictures);
    QJsonObject entry{
        {QStringLiteral("kind"), received ? QStringLiteral("recv") : QStringLiteral("send")},
        {QStringLiteral("id"), QString::fromLatin1(AEntry.MsgId)},
        {QStringLiteral("name"), AEntry.SenderName},
        {QStringLiteral("userId"), AEntry.SenderUserId},
        {QStringLiteral("time"), AEntry.SendTime},
        {QStringLiteral("text"), AEntry.Content},
        {QStringLiteral("font"), font},
        {QStringLiteral("face"), TLocalScheme::Instance().FileToUrl(AEntry.FaceFile)},
        {QStringLiteral("history"), AEntry.IsHistory},
        {QStringLiteral("resend"), !received && AEntry.Flag},
        {QStringLiteral("autoReply"), received && AEntry.Flag},
        {QStringLiteral("own"), own},
        {QStringLiteral("parts"), parts},
        {QStringLiteral("top"), AAtTop}};
    FWebBrowser->CallPage(QStringLiteral("tolva.addEntry"), entry);
}
