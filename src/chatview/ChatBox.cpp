// The conversation view component.
#include "chatview/ChatBox.h"

#include "UI/FontString.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBoxContent.h"
#include "chatview/ChatBoxText.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "chatview/WebEngineSetup.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/SizeText.h"
#include "core/WriteFailure.h"
#include "directory/ShareFileNotices.h"
#include "directory/ShareFiles.h"
#include "messaging/Chat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <map>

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

// One page of each layout used so far, loaded ahead out of sight for the next view of it: a
// conversation opened then shows without waiting for its page to load.
struct TWarmPage {
    QPointer<TRyWebPage> Page;
    bool Loaded = false;
    // The pool's own handlers of the page.
    QMetaObject::Connection Finished, Ended;
};

std::map<QString, TWarmPage> &WarmPages()
{
    static std::map<QString, TWarmPage> pages;
    return pages;
}

// The warm pages go before the application's profile does.
void DropWarmPages()
{
    for (auto &[url, warm] : WarmPages())
        delete warm.Page;
    WarmPages().clear();
}

void WarmUp(const QUrl &AUrl)
{
    const QString key = AUrl.toString();
    if (WarmPages()[key].Page)
        return;
    static const bool dropAtEnd = (qAddPostRoutine(DropWarmPages), true);
    Q_UNUSED(dropAtEnd);
    auto *page = new TRyWebPage(ChatViewProfile(), true, nullptr);
    TWarmPage &warm = WarmPages()[key];
    warm = TWarmPage{page, false, {}, {}};
    warm.Finished =
        QObject::connect(page, &QWebEnginePage::loadFinished, page, [key, page](bool AOk) {
            const auto found = WarmPages().find(key);
            if (found == WarmPages().end() || found->second.Page != page)
                return;
            found->second.Loaded = AOk;
            if (!AOk) {
                WarmPages().erase(found);
                page->deleteLater();
            }
        });
    warm.Ended =
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page, [key, page] {
            const auto found = WarmPages().find(key);
            if (found != WarmPages().end() && found->second.Page == page)
                WarmPages().erase(found);
            page->deleteLater();
        });
    page->load(AUrl);
}

// The warm page of a layout, out of the pool (its own handlers gone); none when there is none.
TWarmPage TakeWarmPage(const QUrl &AUrl)
{
    const auto found = WarmPages().find(AUrl.toString());
    if (found == WarmPages().end() || !found->second.Page)
        return TWarmPage();
    const TWarmPage warm = found->second;
    WarmPages().erase(found);
    QObject::disconnect(warm.Finished);
    QObject::disconnect(warm.Ended);
    return warm;
}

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

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TRyDcefChatBox", AText);
}

// A percentage as the number's shortest form (37.5, 100).
QString PercentText(double APercentage)
{
    return QString::number(APercentage, 'g', 15);
}

// A content as the page draws it: its elements, each found among the parts by its code, and
// the typed text between them as it was typed. What others wrote shows safely: the typed
// lines, a mention's name and an element that has no part (which the page shows as text)
// lose the direction and control characters that could reorder or hide what stands beside
// them.
QJsonArray ContentPieces(const QString &AContent, const QJsonArray &AParts)
{
    QSet<QString> codes;
    for (const QJsonValue &part : AParts)
        codes.insert(part.toObject().value(QStringLiteral("code")).toString().toLower());
    QJsonArray pieces;
    for (const TContentPiece &piece : SplitContent(AContent)) {
        if (piece.Element && piece.Text.startsWith(QLatin1String("[Msg_UserId]")))
            pieces.append(QJsonObject{{QStringLiteral("code"), WithoutControls(piece.Text)}});
        else if (piece.Element && codes.contains(piece.Text.toLower()))
            pieces.append(QJsonObject{{QStringLiteral("code"), piece.Text}});
        else
            pieces.append(QJsonObject{{QStringLiteral("text"), DisplayLines(piece.Text)}});
    }
    return pieces;
}

// Every view takes the new skin by itself when it changes, whichever window holds it and
// whether it shows or not: its page's colours are the skin's.
class TSkinFollower : public QObject {
public:
    explicit TSkinFollower(TRyDcefChatBox *ABox) : QObject(ABox), FBox(ABox) {}

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        const QEvent::Type type = AEvent->type();
        if (AWatched == FBox
            && (type == SkinChangeEventType(WM_CHANGESKINTHEME)
                || type == SkinChangeEventType(WM_CHANGESKINCOLOR)
                || type == SkinChangeEventType(WM_CHANGESKINBACKGROUND)))
            FBox->ChangeBackground();
        return false;
    }

private:
    TRyDcefChatBox *FBox;
};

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
    connect(FWebBrowser, &QWebEngineView::loadStarted, this, [this] { FPageReady = false; });
    connect(FWebBrowser, &QWebEngineView::loadFinished, this, &TRyDcefChatBox::Chromium1LoadEnd);
    WatchPage();
    FWebBrowser->SetOnBeforeBrowse(
        [this](const TChatLink &ALink) { Chromium1BeforeBrowse(ALink); });
    installEventFilter(new TSkinFollower(this));
    for (const TShareFileNotices *notices : {&Notices::GroupShareFiles, &Notices::RoomShareFiles})
        FShareDownloads.push_back(
            notices->OnDownloadRefresh.Subscribe([this](TShareDownloadItem *AItem) {
                if (AItem)
                    Guard("FollowShareDownload", [&] { FollowShareDownload(*AItem); });
            }));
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
            LoadLayoutPage();
        }
    });
    FCalledInitWebBrowser = true;
}

QString ExtIconUrl(const QString &AFileName)
{
    const QImage icon = ResourceManager ? ResourceManager->GetExtIconImage(AFileName) : QImage();
    if (icon.isNull())
        return QString();
    // The picture is served from memory under a root of its own; files of one type share it.
    const QString root = QStringLiteral("exticon-%1").arg(quint64(icon.cacheKey()), 0, 16);
    TLocalScheme::Instance().SetImageRoot(root, icon);
    return QStringLiteral("local://%1/").arg(root);
}

QJsonObject TRyDcefChatBox::SkinArgument() const
{
    QJsonObject skin{{QStringLiteral("accent"), QStringLiteral("#2563EB")},
                     {QStringLiteral("font"), UIFontName}};
    skin.insert(QStringLiteral("style"), SkinStyleName());
    // A transparent view shows the skin's picture behind the page, at the view's place in
    // its window, so that the page continues the window's background.
    const bool picture = SkinManager && SkinManager->CurrentTheme()
                         && !SkinManager->CurrentTheme()->Background_Image().isEmpty();
    if (Transparent() && picture && !SkinManager->SubBackground().isNull()) {
        static int version = 0;
        TLocalScheme::Instance().SetImageRoot(SkinRoot, SkinManager->SubBackground());
        const QPoint at = window() ? mapTo(window(), QPoint()) : pos();
        skin.insert(QStringLiteral("background"),
                    QStringLiteral("local://skin/?v=%1").arg(++version));
        skin.insert(QStringLiteral("left"), at.x());
        skin.insert(QStringLiteral("top"), at.y());
    }
    return skin;
}

QUrl TRyDcefChatBox::LayoutPageUrl() const
{
    return QUrl(QStringLiteral("local://view/") + QLatin1String(LayoutPages[FLayout]));
}

void TRyDcefChatBox::WatchPage()
{
    // A crashed page is loaded again; its load end writes back what it showed.
    connect(FWebBrowser->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                FPageReady = false;
                QTimer::singleShot(0, this, &TRyDcefChatBox::LoadLayoutPage);
            });
}

void TRyDcefChatBox::LoadLayoutPage()
{
    FPageReady = false;
    const QUrl url = LayoutPageUrl();
    const TWarmPage warm = TakeWarmPage(url);
    if (warm.Page) {
        FWebBrowser->AdoptPage(warm.Page);
        FPageSetUp = false;
        WatchPage();
        // A page that has loaded already ends its load as a new load would, once the view
        // is set up.
        if (warm.Loaded)
            QTimer::singleShot(0, this, [this] { Chromium1LoadEnd(true); });
    } else {
        FWebBrowser->load(url);
    }
    // The next view of the layout finds its page loaded, or loading. The page is made once
    // the window that asked has been built: making it takes a few milliseconds that the
    // window would wait.
    QTimer::singleShot(0, this, [url] { WarmUp(url); });
}

// Every load of the page (the first, a reload, the one after a crash) gets the page's
// settings and then everything the page showed, so that its links and entries live on. A
// navigation the page refused ends as a load too: its document is the same and keeps what
// it has, and only gets the calls made while the load was under way.
void TRyDcefChatBox::Chromium1LoadEnd(bool AOk)
{
    Guard("Chromium1LoadEnd", [&] {
        ++FInitFlag;
        if (FInitFlag < 1 || !FCalledInitWebBrowser)
            return;
        if (FWebBrowser->url() != LayoutPageUrl()) {
            LoadLayoutPage();
            return;
        }
        // A page never set up has a new document whatever the load was: there is nothing to
        // ask it, and the question would wait behind whatever its renderer is busy with.
        if (!FPageSetUp && AOk) {
            ++FLoadCount;
            FCheckPending = false;
            PageLoaded(false);
            return;
        }
        CheckPage();
    });
}

// Only the answer to the last question counts: an earlier one may speak of a document
// that has gone since.
void TRyDcefChatBox::CheckPage()
{
    Guard("Chromium1LoadEnd", [&] {
        const int load = ++FLoadCount;
        FCheckPending = true;
        FWebBrowser->page()->runJavaScript(
            QStringLiteral("typeof tolva == 'object' && tolva.initialised()"),
            [this, load](const QVariant &AInitialised) {
                if (load != FLoadCount)
                    return;
                FCheckPending = false;
                // A page that goes away answers its pending scripts with nothing.
                if (AInitialised.isValid() && !FPageReady)
                    PageLoaded(AInitialised.toBool());
            });
    });
}

void TRyDcefChatBox::PageLoaded(bool AInitialised)
{
    Guard("Chromium1LoadEnd", [&] {
        if (!AInitialised) {
            InitPage();
            FPageCallsRun = 0;
        }
        FPageReady = true;
        while (FPageCallsRun < FPageCalls.size())
            RunPageCall(FPageCalls[FPageCallsRun++]);
        if (!FHasInitWebBrowser) {
            FHasInitWebBrowser = true;
            Q_EMIT OnInitWebBrowser();
        }
        FDelayItemTimer.start();
    });
}

namespace {

// The page addresses of the pack's pictures that have a 2x drawing beside them
// ("Name@2x.ext"), each to the address of that drawing, which a 2x screen shows instead.
QJsonObject DoubleDensityPictures(const TLocalScheme &AScheme)
{
    QJsonObject dense;
    const QString aPicture =
        ResourceManager ? ResourceManager->WebBrowserImageFiles().Sound_Static() : QString();
    if (aPicture.isEmpty())
        return dense;
    const QDir folder = QFileInfo(aPicture).dir();
    for (const QString &twin : folder.entryList({QStringLiteral("*@2x.*")}, QDir::Files)) {
        QString plain = twin;
        plain.remove(plain.lastIndexOf(QStringLiteral("@2x")), 3);
        const QString url = AScheme.FileToUrl(folder.filePath(plain));
        const QString twinUrl = AScheme.FileToUrl(folder.filePath(twin));
        if (!url.isEmpty() && !twinUrl.isEmpty())
            dense.insert(url, twinUrl);
    }
    return dense;
}

} // namespace

void TRyDcefChatBox::InitPage()
{
    FPageSetUp = true;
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
                            {QStringLiteral("url"), scheme.FileToUrl(item.EmotionFile())},
                            {QStringLiteral("url2x"), scheme.FileToUrl(item.EmotionFile2x())}});
    }
    // The signed-in user, whom mentions may name.
    const QString me =
        GlobalClient && GlobalClient->CurrentUser() && GlobalClient->CurrentUser()->UserId() != 0
            ? QString::number(GlobalClient->CurrentUser()->UserId())
            : FMentionUserId;
    FWebBrowser->CallPage(QStringLiteral("tolva.init"),
                          QJsonObject{{QStringLiteral("nonce"), FWebBrowser->WebPage()->Nonce()},
                                      {QStringLiteral("skin"), SkinArgument()},
                                      {QStringLiteral("voice"), voice},
                                      {QStringLiteral("notice"), notice},
                                      {QStringLiteral("emotions"), emotions},
                                      {QStringLiteral("dense"), DoubleDensityPictures(scheme)},
                                      {QStringLiteral("me"), me}});
}

void TRyDcefChatBox::RunPageCall(const TPageCall &ACall)
{
    if (ACall.Function.isEmpty())
        FWebBrowser->RunScript(ACall.Script);
    else
        FWebBrowser->CallPage(ACall.Function, ACall.Argument);
}

void TRyDcefChatBox::PageCall(const QString &AFunction, const QJsonValue &AArgument)
{
    FPageCalls.push_back(TPageCall{AFunction, AArgument, QString()});
    if (FPageReady)
        RunPageCall(FPageCalls[FPageCallsRun++]);
    else if (FHasInitWebBrowser)
        FDelayItemTimer.start(); // the page is being loaded again
}

void TRyDcefChatBox::OnDelayItemTimer()
{
    Guard("OnDelayItemTimer", [&] {
        // A view that no window initialised gets the one-to-one layout.
        InitWebBrowser();
        if (!FPageReady) {
            // A load that never reported its end is asked about once the page rests. A
            // question still under way is waited for: asking again every tick would drop
            // each answer slower than a tick (a busy machine), and the page would never be
            // taken for ready.
            if (FHasInitWebBrowser && !FCheckPending && !FWebBrowser->page()->isLoading())
                CheckPage();
            return;
        }
        while (!FDelayItemList.empty()) {
            std::unique_ptr<TRyChatBoxDelayItem> item = std::move(FDelayItemList.front());
            FDelayItemList.pop_front();
            Guard("OnDelayItemTimer", [&] { Build(item->DelayItemType(), item->Entry(), false); });
        }
        FDelayItemTimer.stop();
    });
}

void TRyDcefChatBox::SetLinkHandlers(const TChatLinkHandlers &AHandlers)
{
    for (const auto &[action, handler] : AHandlers)
        SetLinkHandler(action, handler);
}

void TRyDcefChatBox::SetLinkHandler(TChatLinkAction AAction, TChatLinkHandler AHandler)
{
    if (AHandler)
        FLinkHandlers[AAction] = std::move(AHandler);
    else
        FLinkHandlers.erase(AAction);
}

void TRyDcefChatBox::Chromium1BeforeBrowse(const TChatLink &ALink)
{
    FollowLink(ALink.Action, ALink.Arguments);
}

void TRyDcefChatBox::FollowLink(TChatLinkAction AAction, const TChatLinkArguments &AArguments)
{
    Guard("Chromium1BeforeBrowse", [&] {
        const auto handler = FLinkHandlers.find(AAction);
        if (handler != FLinkHandlers.end())
            handler->second(AArguments);
        else
            DefaultLinkAction(AAction, AArguments);
    });
}

void TRyDcefChatBox::DefaultLinkAction(TChatLinkAction AAction,
                                       const TChatLinkArguments &AArguments)
{
    switch (AAction) {
    case TChatLinkAction::PopMenu:
        FChoosePicture = {};
        FChoosePictureFilePath.clear();
        Q_EMIT OnPopupMenu();
        break;
    case TChatLinkAction::ImageMenu:
        FChoosePicture = {AArguments.MsgId, AArguments.Code};
        FChoosePictureFilePath = ChatAttachmentFile(AArguments.MsgId, AArguments.Code);
        Q_EMIT OnPopupMenu();
        break;
    case TChatLinkAction::ResendMsg:
        DisabledAllRecentMessageLinks(AArguments.MsgId);
        Q_EMIT OnResendMessage(AArguments.MsgId);
        break;
    case TChatLinkAction::NoHintAutoWriteBack:
        DisabledAllNoHintAutoWriteBackLinks(AArguments.MsgId);
        Q_EMIT OnNoHintAutoWriteBack();
        break;
    case TChatLinkAction::DownloadShareFile:
        // Queued, the card follows the download; one that cannot start says why at once.
        if (const QString why = ChatLinkActions::DownloadShareFile(AArguments); !why.isEmpty())
            FailSuperObjectStatus(AArguments.Code, why);
        break;
    default:
        // The rest act outside the view; the member menu (QuickPopMenu) belongs to the group
        // and room windows and has no routine here.
        if (const TChatLinkRoutine routine = ChatLinkRoutine(AAction))
            routine(window(), AArguments);
        break;
    case TChatLinkAction::LoadMoreRecord:
    case TChatLinkAction::SysMsgReaded:
        // Older pages are the conversation windows' own, the read mark the system-messages
        // window's; without one, nothing.
        break;
    }
}

void TRyDcefChatBox::AddHtmlLine(const QString &AHtml)
{
    Guard("AddHtmlLine", [&] {
        FPageCalls.push_back(TPageCall{QString(), QJsonValue(), AHtml});
        if (FPageReady)
            RunPageCall(FPageCalls[FPageCallsRun++]);
        else if (FHasInitWebBrowser)
            FDelayItemTimer.start(); // the page is being loaded again
    });
}

void TRyDcefChatBox::CallPage(const QString &AFunction, const QJsonValue &AArgument)
{
    Guard("CallPage", [&] { PageCall(AFunction, AArgument); });
}

void TRyDcefChatBox::UpdateAttachment(const QJsonObject &APatch)
{
    PageCall(QStringLiteral("tolva.updateAttachment"), APatch);
}

void TRyDcefChatBox::UpdateSuperObjectUploadStatus(const QString &ASuperObjectCode,
                                                   double Apercentage, double Arate,
                                                   bool TransmitCompleted, const QString &)
{
    if (!ASuperObjectCode.contains(QLatin1String("[Msg_File]")))
        return;
    const QString id = GetSuperObjectMD5(ASuperObjectCode);
    if (Apercentage != 100)
        UpdateAttachment({{QStringLiteral("id"), id},
                          {QStringLiteral("status"), Tr("正在上传（") + PercentText(Apercentage)
                                                         + Tr("%）") + TransferRateText(Arate)}});
    else if (TransmitCompleted)
        UpdateAttachment(
            {{QStringLiteral("id"), id},
             {QStringLiteral("status"), Tr("上传成功（") + PercentText(Apercentage) + Tr("%）")},
             {QStringLiteral("cancelInert"), true},
             {QStringLiteral("links"), QJsonArray{Tr("打开"), Tr("打开文件夹"), Tr("另存为")}}});
}

void TRyDcefChatBox::UpdateSuperObjectDownloadStatus(const QString &ASuperObjectCode,
                                                     double Apercentage, double Arate,
                                                     bool TransmitCompleted,
                                                     const QString &targetPath)
{
    if (!ASuperObjectCode.contains(QLatin1String("[Msg_ShareFile]"))
        && !ASuperObjectCode.contains(QLatin1String("[Msg_ReceiveFile]")))
        return;
    QJsonObject patch{{QStringLiteral("id"), GetSuperObjectMD5(ASuperObjectCode)}};
    if (!targetPath.isEmpty() && QFileInfo(targetPath).isFile() && ResourceManager)
        patch.insert(QStringLiteral("icon"), ExtIconUrl(targetPath));
    if (Apercentage != 100) {
        patch.insert(QStringLiteral("status"), Tr("正在下载（") + PercentText(Apercentage)
                                                   + Tr("%）") + TransferRateText(Arate));
    } else if (TransmitCompleted) {
        patch.insert(QStringLiteral("status"),
                     Tr("下载成功（") + PercentText(Apercentage) + Tr("%）"));
        patch.insert(QStringLiteral("links"),
                     QJsonArray{Tr("打开"), Tr("打开文件夹"), Tr("另存为")});
        patch.insert(QStringLiteral("open"), true);
    }
    UpdateAttachment(patch);
}

void TRyDcefChatBox::CancelSuperObjectUploadStatus(const QString &ASuperObjectCode,
                                                   bool CancelSending)
{
    if (!ASuperObjectCode.contains(QLatin1String("[Msg_File]")) || !CancelSending)
        return;
    UpdateAttachment({{QStringLiteral("id"), GetSuperObjectMD5(ASuperObjectCode)},
                      {QStringLiteral("status"), Tr("已取消上传...")},
                      {QStringLiteral("cancelInert"), true}});
}

void TRyDcefChatBox::FailSuperObjectStatus(const QString &ASuperObjectCode, const QString &AReason,
                                           bool ARetry)
{
    if (ASuperObjectCode.isEmpty())
        return;
    QJsonObject patch{{QStringLiteral("id"), GetSuperObjectMD5(ASuperObjectCode)},
                      {QStringLiteral("status"), Tr("传输失败：") + DisplayText(AReason)},
                      {QStringLiteral("cancelInert"), true}};
    // Only a download card's first link fetches the file: there it says 重试 and fetches it
    // again; anywhere else nothing is left to click.
    const bool download = ASuperObjectCode.contains(QLatin1String("[Msg_ShareFile]"))
                          || ASuperObjectCode.contains(QLatin1String("[Msg_ReceiveFile]"))
                          || ASuperObjectCode.contains(QLatin1String("[Msg_File]"));
    if (ARetry && download)
        patch.insert(QStringLiteral("links"), QJsonArray{Tr("重试")});
    else
        patch.insert(QStringLiteral("firstInert"), true);
    UpdateAttachment(patch);
}

void TRyDcefChatBox::UpdateSuperObjectStatus(const QByteArray &, const QString &ASuperObjectCode,
                                             const QString &ALocalFileName)
{
    Guard("UpdateSuperObjectStatus", [&] {
        const QString id = GetSuperObjectMD5(ASuperObjectCode);
        // Only a file inside the user's own folders is shown.
        const QString file = UserFolderFile(ALocalFileName);
        const bool present = !file.isEmpty() && QFileInfo(file).isFile();
        if (ASuperObjectCode.contains(QLatin1String("[Msg_Image]"))) {
            // What came is no picture that can be shown: the picture failed.
            int w = 0, h = 0;
            if (!present || !GetBestImgShowSize(file, w, h)) {
                FailPicture(ASuperObjectCode);
                return;
            }
            UpdateAttachment(
                {{QStringLiteral("id"), id},
                 {QStringLiteral("image"),
                  QJsonObject{{QStringLiteral("src"), TLocalScheme::Instance().FileToUrl(file)},
                              {QStringLiteral("title"), Tr("双击查看原图")},
                              {QStringLiteral("width"), w},
                              {QStringLiteral("height"), h}}},
                 {QStringLiteral("scroll"), true}});
        } else if (ASuperObjectCode.contains(QLatin1String("[Msg_Audio]"))) {
            QString clip = file;
            clip.replace(QStringLiteral(".mp3"), QStringLiteral(".wav"), Qt::CaseInsensitive);
            const QString url = TLocalScheme::Instance().FileToUrl(UserFolderFile(clip));
            if (url.isEmpty())
                return;
            UpdateAttachment({{QStringLiteral("id"), id},
                              {QStringLiteral("audio"), url},
                              {QStringLiteral("scroll"), true}});
        } else if (ASuperObjectCode.contains(QLatin1String("[Msg_File]"))) {
            QJsonObject patch{
                {QStringLiteral("id"), id},
                {QStringLiteral("status"), present ? Tr("接收成功...") : Tr("接收失败...")},
                {QStringLiteral("links"), QJsonArray{Tr("打开"), Tr("打开文件夹"), Tr("另存为")}},
                {QStringLiteral("open"), true}};
            if (present && ResourceManager)
                patch.insert(QStringLiteral("icon"), ExtIconUrl(file));
            UpdateAttachment(patch);
        }
    });
}

void TRyDcefChatBox::FailPicture(const QString &ASuperObjectCode)
{
    // The waiting picture gives way to the warning sign: nothing more will come.
    const QString warning = ResourceManager ? TLocalScheme::Instance().FileToUrl(
                                ResourceManager->WebBrowserImageFiles().State_Warning())
                                            : QString();
    UpdateAttachment(
        {{QStringLiteral("id"), GetSuperObjectMD5(ASuperObjectCode)},
         {QStringLiteral("image"), QJsonObject{{QStringLiteral("src"), warning},
                                               {QStringLiteral("title"), Tr("图片加载失败")},
                                               {QStringLiteral("failed"), true}}}});
}

void TRyDcefChatBox::UpdateSuperObjectDeletedStatus(const QByteArray &,
                                                    const QString &ASuperObjectCode,
                                                    const QString &)
{
    // A picture the server does not have (or that could not be taken) never comes.
    if (ASuperObjectCode.contains(QLatin1String("[Msg_Image]"))) {
        FailPicture(ASuperObjectCode);
        return;
    }
    if (!ASuperObjectCode.contains(QLatin1String("[Msg_File]")))
        return;
    UpdateAttachment({{QStringLiteral("id"), GetSuperObjectMD5(ASuperObjectCode)},
                      {QStringLiteral("status"), Tr("服务端已删除...")}});
}

void TRyDcefChatBox::FailSuperObjectDownload(const QString &ASuperObjectCode, int AErrno)
{
    // A picture that cannot be kept here shows its warning sign as one the server lost; a
    // file's card says why, by the rule every download road shares, and offers 重试 where the
    // person can remove the cause.
    if (!ASuperObjectCode.contains(QLatin1String("[Msg_File]"))) {
        UpdateSuperObjectDeletedStatus(QByteArray(), ASuperObjectCode, QString());
        return;
    }
    FailSuperObjectStatus(ASuperObjectCode, FileErrorReason(AErrno, Tr("无法写入文件")),
                          RetryableWriteFailure(AErrno));
}

void TRyDcefChatBox::DeleteSuperObjectDownloadStatus(const QString &ASuperObjectCode)
{
    if (!ASuperObjectCode.contains(QLatin1String("[Msg_ShareFile]")))
        return;
    UpdateAttachment({{QStringLiteral("id"), GetSuperObjectMD5(ASuperObjectCode)},
                      {QStringLiteral("status"), Tr("服务端已删除...")},
                      {QStringLiteral("firstInert"), true}});
}

void TRyDcefChatBox::FollowShareDownload(const TShareDownloadItem &AItem)
{
    // Only a card the page shows: an update kept for a card that never comes would stay.
    const QString &code = AItem.SuperObjectCode;
    if (code.isEmpty() || !FShareCards.contains(code))
        return;
    if (AItem.HasDelete)
        DeleteSuperObjectDownloadStatus(code);
    else if (AItem.TransmitError)
        FailSuperObjectStatus(code, AItem.ErrorText, AItem.Retryable);
    else
        UpdateSuperObjectDownloadStatus(code, AItem.Percentage, AItem.Rate,
                                        AItem.TransmitCompleted, AItem.TargetPath);
}

void TRyDcefChatBox::UpdateSuperObjectServerDeleteStatus(const QString &ASuperObjectCode)
{
    UpdateAttachment({{QStringLiteral("id"), GetSuperObjectMD5(ASuperObjectCode)},
                      {QStringLiteral("status"), Tr("超过7天，服务端已自动删除！")}});
}

void TRyDcefChatBox::ClearChatItems()
{
    // What the page showed is gone for good: a later reload does not bring it back.
    FPageCalls.clear();
    FPageCallsRun = 0;
    FShareCards.clear();
    // Queued like every call: a link the page followed (and we refused) starts a load that
    // keeps the document, which must still be emptied once it reports back.
    CallPage(QStringLiteral("tolva.clear"), QJsonValue());
}

void TRyDcefChatBox::ChangeBackground()
{
    Guard("ChangeBackground", [&] {
        if (SkinManager) {
            const QPoint at = window() ? mapTo(window(), QPoint()) : pos();
            FWebBrowser->EnableDrawWindowBkg(SkinManager->SubBackground(), -at.x(), -at.y());
        }
        if (FPageReady)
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

void TRyDcefChatBox::SetSendState(const QString &AMsgId, TMessageState AState,
                                  const QString &AReason)
{
    struct TLook {
        const char *State;
        const char *Tip;
    };
    static const TLook looks[] = {
        {"sending", QT_TRANSLATE_NOOP("TRyDcefChatBox", "正在发送")},
        {"waiting", QT_TRANSLATE_NOOP("TRyDcefChatBox", "等待连接")},
        {"sent", QT_TRANSLATE_NOOP("TRyDcefChatBox", "已发送")},
        {"notsent", QT_TRANSLATE_NOOP("TRyDcefChatBox", "没有发出")},
    };
    const TLook &look = looks[int(AState)];
    // A message on its way or sent says so by its mark alone.
    const bool told = AState == TMessageState::Waiting || AState == TMessageState::NotSent;
    CallPage(QStringLiteral("tolva.setSendState"),
             QJsonObject{{QStringLiteral("id"), AMsgId},
                         {QStringLiteral("state"), QLatin1String(look.State)},
                         {QStringLiteral("tip"), Tr(look.Tip)},
                         {QStringLiteral("text"), told ? DisplayText(AReason) : QString()},
                         {QStringLiteral("link"), Tr("重发")}});
}

bool TRyDcefChatBox::FindHtmlObj(const QString &) const
{
    return false;
}

void TRyDcefChatBox::SetSenderFace(qint32 ASenderUserId, const QString &AFaceFile)
{
    if (ASenderUserId == 0 || AFaceFile.isEmpty())
        return;
    for (const auto &item : FDelayItemList) {
        TRyChatBoxEntry &entry = item->Entry();
        if (item->DelayItemType() != cbditAddSendMessage && entry.SenderUserId == ASenderUserId
            && !entry.FaceFile.isEmpty())
            entry.FaceFile = AFaceFile;
    }
    CallPage(QStringLiteral("tolva.setFace"),
             QJsonObject{{QStringLiteral("userId"), ASenderUserId},
                         {QStringLiteral("face"), TLocalScheme::Instance().FileToUrl(AFaceFile)}});
}

void TRyDcefChatBox::Enqueue(TRyChatBoxDelayItemType AType, TRyChatBoxEntry AEntry)
{
    Guard("Enqueue", [&] {
        if (FPageReady && FDelayItemList.empty()) {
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
    TRyChatBoxEntry entry =
        MakeEntry(QString(), ASenderName, ASenderUserId, ASenderUserName, ASendTime, AMsgId,
                  AContent, AFontString, AIsHistory, ASuperObjects, AIsAutoWriteBack, AImportant);
    if (FRecordAround)
        entry.AroundAction = ChatLinkActionName(*FRecordAround);
    entry.Highlight = FRecordHighlight;
    Enqueue(cbditAddRecvMessageRecord, std::move(entry));
}

void TRyDcefChatBox::SetRecordMarks(std::optional<TChatLinkAction> AAroundAction,
                                    const QString &AHighlight)
{
    FRecordAround = AAroundAction;
    FRecordHighlight = AHighlight;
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
    for (const QJsonValue &part : parts) {
        const QString code = part[QStringLiteral("code")].toString();
        if (code.contains(QLatin1String("[Msg_ShareFile]"), Qt::CaseInsensitive))
            FShareCards.insert(code);
        // A picture not here yet ends, shown or failed: the chat manager sees to it.
        if (part[QStringLiteral("waiting")].toBool() && GlobalClient && GlobalClient->Logined())
            GlobalClient->ChatManager()->AwaitPicture(QString::fromLatin1(AEntry.MsgId), code);
    }
    QJsonObject entry{
        {QStringLiteral("kind"), received ? QStringLiteral("recv") : QStringLiteral("send")},
        {QStringLiteral("id"), QString::fromLatin1(AEntry.MsgId)},
        {QStringLiteral("name"), DisplayText(AEntry.SenderName)},
        {QStringLiteral("userId"), AEntry.SenderUserId},
        {QStringLiteral("time"), AEntry.SendTime},
        {QStringLiteral("pieces"), ContentPieces(AEntry.Content, parts)},
        {QStringLiteral("font"), font},
        {QStringLiteral("face"), TLocalScheme::Instance().FileToUrl(AEntry.FaceFile)},
        {QStringLiteral("history"), AEntry.IsHistory},
        {QStringLiteral("resend"), !received && AEntry.Flag},
        {QStringLiteral("autoReply"), received && AEntry.Flag},
        {QStringLiteral("own"), own},
        {QStringLiteral("parts"), parts},
        {QStringLiteral("top"), AAtTop}};
    if (record) {
        entry.insert(QStringLiteral("around"), AEntry.AroundAction);
        entry.insert(QStringLiteral("mark"), AEntry.Highlight);
    }
    PageCall(QStringLiteral("tolva.addEntry"), entry);
}
