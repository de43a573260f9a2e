#include "directory/WebApps.h"

#include "core/AES.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "core/SafePath.h"
#include "core/SubCmdObjects.h"
#include "core/XmlFile.h"
#include "directory/RowReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

namespace {

const TLogScope WebAppsLog{"Client.WebApps", "TWebAppManager"};
const TLogScope IconThreadLog{"Client.WebApps", "TWebAppImageDownloadThread"};

constexpr int DownloadTimeOut = 3500;
constexpr qint32 MaxTryTimes = 3;
constexpr int ChangeImageTimeOut = 15000;
// The server's code for an application that is no longer there.
constexpr qint32 ErrorNoSuchApp = 4;

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TWebAppManager", AText);
}

bool Logined()
{
    return GlobalClient && GlobalClient->Logined();
}

QString ConvertURL(const QString &url)
{
    return GlobalClient ? GlobalClient->ConvertURLVariants(url) : url;
}

// The login-setting passwords are enciphered with a random key of the user's own, kept in a
// file only its owner reads; such a cipher text carries the mark below. A text without the
// mark was written with the key of the remembered passwords (a setting whose default is the
// built-in text) and is still read. The file goes to the server as it is: the server never
// holds the key.
const QString OwnKeyMark = QStringLiteral("K1:");

QString OwnKeyFileName()
{
    if (!GlobalClient || !GlobalClient->CurrentUser())
        return QString();
    const QString folder = GlobalClient->CurrentUser()->GetUserPath();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("WebApps.key"));
}

// The user's key; created on first use when ACreate, else empty when there is none.
QString OwnKey(bool ACreate)
{
    const QString name = OwnKeyFileName();
    if (name.isEmpty())
        return QString();
    QFile file(name);
    if (file.open(QIODevice::ReadOnly)) {
        const QString key = QString::fromLatin1(file.readAll()).trimmed();
        if (key.size() == 32)
            return key;
    }
    if (!ACreate)
        return QString();
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString key;
    for (quint32 word : words)
        key += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    // Unkept, the key still serves this run; the next run makes another.
    if (const TFileWrite written = WritePrivateFile(name, key.toLatin1()); !written)
        WebAppsLog.LogText(written.LogText(), "OwnKey");
    return key;
}

QString EncipherPassword(const QString &password)
{
    if (password.isEmpty())
        return QString();
    const QString key = OwnKey(true);
    if (key.isEmpty())
        throw Exception(QStringLiteral("No key for the login settings"));
    return OwnKeyMark + AESEncryptString(password, key);
}

QString DecipherPassword(const QString &cipher)
{
    if (cipher.isEmpty())
        return QString();
    if (!cipher.startsWith(OwnKeyMark))
        return AESDecryptString(cipher, TLocalUserManager::PasswordKeySetting());
    // Written on another computer, or the key file was lost: the password must be given
    // again.
    const QString key = OwnKey(false);
    return key.isEmpty() ? QString() : AESDecryptString(cipher.mid(OwnKeyMark.size()), key);
}

QImage LoadIcon(const QString &AAppImage)
{
    const QString file = TWebAppManager::LocalImageFileName(AAppImage);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QImage();
    return QImage(file); // a file that is no image leaves the icon empty
}

QByteArray ReadWholeFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the file \"%1\"").arg(fileName));
    return file.readAll();
}

TBitNode *Add(TBitDocument &doc, const char *name, const QString &value)
{
    auto *node = TBitDocument::CreateNode<TBitNode_String>(doc.Root(), QLatin1String(name));
    node->SetValue(value);
    return node;
}

void Add16(TBitDocument &doc, const char *name, qint16 value)
{
    TBitDocument::CreateNode<TBitNode_Int16>(doc.Root(), QLatin1String(name))->SetValue(value);
}

void Add32(TBitDocument &doc, const char *name, qint32 value)
{
    TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), QLatin1String(name))->SetValue(value);
}

void AddBinary(TBitDocument &doc, const char *name, const QByteArray &value)
{
    TBitDocument::CreateNode<TBitNode_Binary>(doc.Root(), QLatin1String(name))->SetMemory(value);
}

// The nodes from "appname" on that the add and modify requests share, texts as they are kept;
// the sentence of the first typed text that does not fit its field (it is never cut, and the
// request is then not sent), empty when all fit.
QString AddDescription(TBitDocument &doc, const QString &appname, const QString &category,
                       const QString &introduction, const QString *appimage, const QString &appurl,
                       qint16 method, const QString &postdata, qint16 popup,
                       qint16 clientwebbrowser, qint32 webbrowserwidth, qint32 webbrowserheight,
                       qint16 shortcut)
{
    QString tooLong;
    const auto field = [&](const char *AName, TTextField AField, const QString &AText) {
        if (!AddFieldText(doc.Root(), QLatin1String(AName), AField, AText) && tooLong.isEmpty())
            tooLong = FieldFaultText(AField, AText);
    };
    field("appname", TTextField::WebAppName, appname);
    field("category", TTextField::WebAppCategory, category);
    field("introduction", TTextField::WebAppIntroduction, introduction);
    if (appimage)
        Add(doc, "appimage", appimage->trimmed());
    field("appurl", TTextField::WebAppAddress, appurl);
    Add16(doc, "method", method);
    field("postdata", TTextField::WebAppPostData, postdata);
    Add16(doc, "popup", popup);
    Add16(doc, "clientwebbrowser", clientwebbrowser);
    Add32(doc, "webbrowserwidth", webbrowserwidth);
    Add32(doc, "webbrowserheight", webbrowserheight);
    Add16(doc, "shortcut", shortcut);
    if (!tooLong.isEmpty())
        WebAppsLog.LogText(
            QStringLiteral("%1 not sent: a text longer than its field").arg(doc.Name()),
            "AddDescription");
    return tooLong;
}

// The first "Item" of the file whose "AppId" names the application.
TXmlElement *FindSettingItem(const TXmlElement &root, qint32 appId)
{
    const QString id = QString::number(appId);
    for (int i = 0; i < root.ChildCount(); ++i) {
        TXmlElement *item = root.Child(i);
        if (item->Name() != u"Item")
            continue;
        const TXmlElement *idElement = item->FindChild(u"AppId");
        if (idElement && idElement->Text().trimmed().compare(id, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

void SetChildText(TXmlElement &item, const QString &name, const QString &text)
{
    if (TXmlElement *child = item.FindChild(name))
        child->SetText(text);
    else
        item.AddChild(name, text);
}

} // namespace

// ---- The manager -----------------------------------------------------------------------------

TWebAppManager::TWebAppManager()
{
    InstallBindingEvents();
}

TWebAppManager::~TWebAppManager()
{
    UnInstallBindingEvents();
    UpdateDataWhenLogout();
}

void TWebAppManager::InstallBindingEvents()
{
    FOnGetUserWebAppsAck = std::make_unique<TBindingEvent>(
        QStringLiteral("WebApps.GetUserWebApps[ACK]"),
        [this](TBindingEvent *e) { OnGetUserWebAppsAckExecute(e); });
    FOnGetLaunchTokenAck = std::make_unique<TBindingEvent>(
        QStringLiteral("WebApps.GetLaunchToken[ACK]"),
        [this](TBindingEvent *e) { OnGetLaunchTokenAckExecute(e); });
}

void TWebAppManager::UnInstallBindingEvents()
{
    FOnGetUserWebAppsAck.reset();
    FOnGetLaunchTokenAck.reset();
}

void TWebAppManager::RequestLaunchToken(qint32 appid)
{
    WebAppsLog.Guard("RequestLaunchToken", [&] {
        if (!Logined())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("WebApps.GetLaunchToken"));
        Add32(request, "appid", appid);
        GlobalClient->SendMainCmdData(request).Background();
    });
}

void TWebAppManager::OnGetLaunchTokenAckExecute(TBindingEvent *Sender)
{
    WebAppsLog.Guard("OnGetLaunchTokenAckExecute", [&] {
        const TBitDocument *doc = Sender->Param1As<TBitDocument>();
        const qint32 appid = doc->GetInt32(u"appid", 0);
        // The token is a secret of the moment: it goes to the launch and nowhere else.
        const QString token =
            doc->GetInt32(u"errorcode", -1) == 0 ? doc->GetString(u"token") : QString();
        OnGetWebAppLaunchToken.Fire(appid, &token);
    });
}

QString TWebAppManager::LocalSettingFileName()
{
    if (!GlobalClient || GlobalClient->CurrentUser()->GetUserPath().isEmpty())
        return QString();
    const QDir folder(GlobalClient->CurrentUser()->GetUserPath());
    return folder.filePath(QStringLiteral("WebApps.xml"));
}

QString TWebAppManager::LocalImageFileName(const QString &AAppImage)
{
    if (AAppImage.isEmpty())
        return QString();
    return ResolveSafePath(TGlobalClient::GetAppPath_Temp_WebApps(), AAppImage);
}

void TWebAppManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    WebAppsLog.Guard("InitWhenLoginSuccess", [&] {
        // The server's copy of the login settings replaces the local file, as it comes.
        if (const TBitNode *config = FindChild(ADoc->Root(), u"UserConfig")) {
            const TBitNode *node = FindChild(config, u"WebApps.xml");
            const auto *file = node && node->NodeType() == bntBinary
                                   ? static_cast<const TBitNode_Binary *>(node)
                                   : nullptr;
            const QString name = LocalSettingFileName();
            if (file && !name.isEmpty()) {
                if (const TFileWrite written = WritePrivateFile(name, file->Memory()); !written)
                    WebAppsLog.LogText(written.LogText(), "InitWhenLoginSuccess");
            }
        }
        RebuildList(TRowReader(ADoc->Root()).Need(u"webapps"));
    });
}

void TWebAppManager::InitWhenReconnected(TBitDocument *ADoc)
{
    WebAppsLog.Guard("InitWhenReconnected", [&] {
        // The login settings stay as this computer keeps them: the reply may hold the copy
        // of an earlier sign-in. The views let go of the old rows before the list is emptied,
        // and refill after.
        const TBitNode *list = TRowReader(ADoc->Root()).Need(u"webapps");
        OnClearWebApps.Fire();
        RebuildList(list);
        OnGetWebApps.Fire();
    });
}

void TWebAppManager::RebuildList(const TBitNode *AWebApps)
{
    auto guard = Guard();
    FWebApps.Clear();
    for (const TBitNode *row : *AWebApps->ChildNodes()) {
        const TRowReader reader(row);
        auto item = std::make_shared<TWebAppItem>();
        item->SetAppId(reader.Int32(u"appid"));
        item->SetForUserId(reader.Int32(u"foruserid"));
        item->SetAppName(reader.Text(u"appname"));
        item->SetCategory(reader.Text(u"category"));
        item->SetIntroduction(reader.Text(u"introduction"));
        item->SetAppImage(reader.Text(u"appimage"));
        item->SetAppURL(ConvertURL(reader.Text(u"appurl")));
        item->SetMethod(reader.Int16(u"method"));
        item->SetPostData(ConvertURL(reader.Text(u"postdata")));
        item->SetPopup(reader.Int32(u"popup"));
        item->SetClientWebBrowser(reader.Int16(u"clientwebbrowser"));
        item->SetWebBrowserWidth(reader.Int32(u"webbrowserwidth"));
        item->SetWebBrowserHeight(reader.Int32(u"webbrowserheight"));
        item->SetShortCut(reader.Int16(u"shortcut"));
        item->SetOrderValue(reader.Int32(u"ordervalue"));
        const double created = reader.Float64(u"createtime");
        item->SetCreateTime(std::isfinite(created) ? DateTimeToStdStr(UTCToLocalTime(created))
                                                   : QString());
        item->SetIcon(LoadIcon(item->AppImage()));
        LoadLocalSetting(item.get());
        FWebApps.Add(std::move(item));
    }
}

void TWebAppManager::OnGetUserWebAppsAckExecute(TBindingEvent *Sender)
{
    WebAppsLog.Guard("OnGetUserWebAppsAckExecute", [&] {
        const TBitDocument *doc = Sender->Param1As<TBitDocument>();
        // The list is the whole truth of the server whenever it comes; a reply that failed
        // carries no list and changes nothing.
        const TBitNode *list = FindChild(doc->Root(), u"webapps");
        if (doc->GetInt32(u"errorcode", -1) != 0 || !list)
            return;
        OnClearWebApps.Fire();
        RebuildList(list);
        OnGetWebApps.Fire();
        TryDownloadWebAppImages();
    });
}

void TWebAppManager::UpdateDataWhenLogout()
{
    // An icon on its way is sent to its end (the sub-command connections give up at once
    // once sign-out begins).
    if (FChangeImageWorker)
        FChangeImageWorker->WaitFor();
    FChangeImageWorker.reset();
    std::unique_ptr<TWebAppImageDownloadThread> thread;
    {
        auto guard = Guard();
        thread = std::move(FWebAppImageDownloadThread);
    }
    // Outside the lock: the worker may be waiting for it, or for the UI thread.
    if (thread)
        thread->Stop();
}

TWebAppItem *TWebAppManager::FindWebApp(qint32 AAppId, bool ALock)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (ALock)
        guard = Guard();
    for (const auto &item : FWebApps) {
        if (item->AppId() == AAppId)
            return item.get();
    }
    return nullptr;
}

void TWebAppManager::LoadLocalSetting(TWebAppItem *AWebAppItem)
{
    try {
        const QString name = LocalSettingFileName();
        if (name.isEmpty() || !QFileInfo::exists(name))
            return;
        const std::unique_ptr<TXmlElement> root = LoadXmlFile(name);
        const TXmlElement *item = FindSettingItem(*root, AWebAppItem->AppId());
        if (!item)
            return;
        const auto text = [&](const char *child) {
            const TXmlElement *element = item->FindChild(QString::fromLatin1(child));
            return element ? element->Text() : QString();
        };
        bool ok = false;
        const qint32 loginType = text("LoginType").trimmed().toInt(&ok);
        AWebAppItem->SetLoginType(ok ? loginType : waltCurrentAccount);
        AWebAppItem->SetUserName(text("UserName"));
        AWebAppItem->SetPassword(DecipherPassword(text("Password").trimmed()));
    } catch (const Exception &) {
        // The message could quote the stored text: say only which application it was.
        WebAppsLog.LogText(QStringLiteral("The login setting of application %1 cannot be read")
                               .arg(AWebAppItem->AppId()),
                           "LoadLocalSetting");
    }
}

TRequest TWebAppManager::SaveLocalSetting(qint32 AAppId, qint32 ALoginType,
                                          const QString &AUserName, const QString &APassword)
{
    const QString requestName = QStringLiteral("WebApps.UploadWebAppSetting");
    return WebAppsLog.Guard(
        "SaveLocalSetting", TRequest::NotSent(requestName, RequestTexts::NotBuilt()),
        [&]() -> TRequest {
            {
                auto guard = Guard();
                if (!FindWebApp(AAppId, false))
                    return TRequest::Refused(requestName,
                                             RefusalText(requestName, ErrorNoSuchApp));
            }
            // The application takes the setting only once its file holds it.
            const auto take = [&] {
                auto guard = Guard();
                if (TWebAppItem *item = FindWebApp(AAppId, false)) {
                    item->SetLoginType(ALoginType);
                    item->SetUserName(AUserName);
                    item->SetPassword(APassword);
                }
            };
            const QString name = LocalSettingFileName();
            if (name.isEmpty()) {
                take();
                return TRequest::NotSent(requestName, RequestTexts::NotBuilt());
            }
            std::unique_ptr<TXmlElement> root;
            if (QFileInfo::exists(name)) {
                // A damaged file cannot be kept; the settings start afresh.
                WebAppsLog.Guard("SaveLocalSetting", [&] { root = LoadXmlFile(name); });
            }
            if (!root || root->Name() != u"WebApps")
                root = std::make_unique<TXmlElement>(QStringLiteral("WebApps"));
            TXmlElement *item = FindSettingItem(*root, AAppId);
            if (!item) {
                item = root->AddChild(QStringLiteral("Item"));
                item->AddChild(QStringLiteral("AppId"), QString::number(AAppId));
            }
            SetChildText(*item, QStringLiteral("LoginType"), QString::number(ALoginType));
            SetChildText(*item, QStringLiteral("UserName"), AUserName);
            SetChildText(*item, QStringLiteral("Password"), EncipherPassword(APassword));
            // A setting the file could not keep is neither taken nor handed over: refused
            // here, with the disk's reason.
            if (const TFileWrite written = SaveXmlFile(name, *root); !written) {
                WebAppsLog.LogText(written.LogText(), "SaveLocalSetting");
                return TRequest::Refused(requestName, written.Explained(Tr("设置未能保存！")));
            }
            take();

            // The server keeps the file as it is stored here: the password stays enciphered.
            TBitDocument request;
            request.SetName(requestName);
            const QByteArray bytes = WriteXml(*root);
            Add(request, "xmlfile",
                QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                   (bytes.size() - 2) / 2));
            return GlobalClient->SendMainCmdData(request);
        });
}

TRequest TWebAppManager::AddWebApp(const QString &appname, const QString &category,
                                   const QString &introduction, const QString &appimage,
                                   const QString &appurl, qint16 method, const QString &postdata,
                                   qint16 popup, qint16 clientwebbrowser, qint32 webbrowserwidth,
                                   qint32 webbrowserheight, qint16 shortcut)
{
    TBitDocument request;
    request.SetName(QStringLiteral("WebApps.AddWebApp"));
    return WebAppsLog.Guard(
        "AddWebApp", TRequest::NotSent(request.Name(), RequestTexts::NotBuilt()),
        [&]() -> TRequest {
            if (const QString tooLong = AddDescription(
                    request, appname, category, introduction, &appimage, appurl, method, postdata,
                    popup, clientwebbrowser, webbrowserwidth, webbrowserheight, shortcut);
                !tooLong.isEmpty())
                return TRequest::Refused(request.Name(), tooLong);
            const QString icon = appimage.trimmed();
            AddBinary(request, "filedata",
                      !icon.isEmpty() && QFileInfo(icon).isFile() ? ReadWholeFile(icon)
                                                                  : QByteArray());
            return GlobalClient->SendMainCmdData(request);
        });
}

TRequest TWebAppManager::ModifyWebApp(qint32 appid, const QString &appname,
                                      const QString &category, const QString &introduction,
                                      const QString &appurl, qint16 method,
                                      const QString &postdata, qint16 popup,
                                      qint16 clientwebbrowser, qint32 webbrowserwidth,
                                      qint32 webbrowserheight, qint16 shortcut)
{
    TBitDocument request;
    request.SetName(QStringLiteral("WebApps.ModifyWebApp"));
    return WebAppsLog.Guard(
        "ModifyWebApp", TRequest::NotSent(request.Name(), RequestTexts::NotBuilt()),
        [&]() -> TRequest {
            Add32(request, "appid", appid);
            if (const QString tooLong = AddDescription(
                    request, appname, category, introduction, nullptr, appurl, method, postdata,
                    popup, clientwebbrowser, webbrowserwidth, webbrowserheight, shortcut);
                !tooLong.isEmpty())
                return TRequest::Refused(request.Name(), tooLong);
            return GlobalClient->SendMainCmdData(request);
        });
}

TRequest TWebAppManager::RemoveWebApp(qint32 appid)
{
    TBitDocument request;
    request.SetName(QStringLiteral("WebApps.RemoveWebApp"));
    return WebAppsLog.Guard("RemoveWebApp",
                            TRequest::NotSent(request.Name(), RequestTexts::NotBuilt()), [&] {
                                Add32(request, "appid", appid);
                                return GlobalClient->SendMainCmdData(request);
                            });
}

TRequest TWebAppManager::ChangeWebAppImage(qint32 appid, const QString &appimage)
{
    const QString name = QStringLiteral("WebApps.ChangeWebAppImage");
    return WebAppsLog.Guard(
        "ChangeWebAppImage", TRequest::NotSent(name, RequestTexts::NotBuilt()), [&]() -> TRequest {
            if (!Logined())
                return TRequest::NotSent(name);
            const QString icon = appimage.trimmed();
            QFile file(icon);
            if (!file.open(QIODevice::ReadOnly))
                return TRequest::Refused(name, Tr("无法读取该图片文件！"));
            // One byte beyond the limit tells a file that is too large.
            const QByteArray data = file.read(MaxImageFileSize + 1);
            if (data.isEmpty() || data.size() > MaxImageFileSize)
                return TRequest::Refused(name, Tr("图片文件不能为空，也不能大于1MB！"));
            // One icon at a time: a newer choice waits for the one on its way.
            FChangeImageWorker.reset();
            TRequest request = TRequest::Waiting(name);
            auto worker = std::make_unique<TWorker>("TWebAppManager.ChangeWebAppImage");
            const qint32 userId = GlobalClient->CurrentUser()->UserId();
            worker->Start([userId, appid, icon, data, name, state = request.State()] {
                // The icon travels on a connection of its own, so a large file never holds up
                // the main connection; the server sends the new list on the main one.
                TSubCmdObject subCmd;
                TBitDocument &document = subCmd.Request();
                document.SetName(name);
                Add32(document, "userid", userId);
                Add32(document, "appid", appid);
                Add(document, "appimage", icon);
                AddBinary(document, "filedata", data);
                TRequestResult result;
                result.Name = name;
                if (!subCmd.Execute(true, ChangeImageTimeOut)) {
                    result.Outcome = TRequestOutcome::Lost;
                    result.Reason = RequestTexts::NoAnswer();
                } else if (const qint32 code = subCmd.Response().GetInt32(u"errorcode", -1)) {
                    result.Outcome = TRequestOutcome::Refused;
                    result.Code = code;
                    result.Reason = RefusalText(name, code);
                } else {
                    result.Outcome = TRequestOutcome::Done;
                }
                TRequest::Resolve(state, std::move(result));
            });
            FChangeImageWorker = std::move(worker);
            return request;
        });
}

void TWebAppManager::TryDownloadWebAppImages()
{
    WebAppsLog.Guard("TryDownloadWebAppImages", [&] {
        auto guard = Guard();
        std::vector<QString> missing;
        for (const auto &item : FWebApps) {
            // A name that would leave the icon folder can never be stored: it is not asked for.
            if (item->Icon().isNull() && !LocalImageFileName(item->AppImage()).isEmpty())
                missing.push_back(item->AppImage());
        }
        if (missing.empty())
            return;
        if (!FWebAppImageDownloadThread) {
            FWebAppImageDownloadThread = std::make_unique<TWebAppImageDownloadThread>(this);
            FWebAppImageDownloadThread->Start();
        }
        for (const QString &name : missing)
            FWebAppImageDownloadThread->AddDownloadTask(name);
    });
}

void TWebAppManager::OnImageDownloaded(const QString &AAppImage)
{
    {
        auto guard = Guard();
        for (const auto &item : FWebApps) {
            if (item->AppImage().compare(AAppImage, Qt::CaseInsensitive) != 0)
                continue;
            item->SetIcon(LoadIcon(item->AppImage()));
            item->SetIconNewDownload(true);
        }
    }
    OnDownloadWebAppImage.Fire();
}

// ---- The icon worker -------------------------------------------------------------------------

TWebAppImageDownloadThread::TWebAppImageDownloadThread(TWebAppManager *AWebAppManager)
    : FWebAppManager(AWebAppManager)
{
}

TWebAppImageDownloadThread::~TWebAppImageDownloadThread() = default;

void TWebAppImageDownloadThread::Start()
{
    FWorker.Start();
}

void TWebAppImageDownloadThread::Stop()
{
    FWorker.Stop();
}

void TWebAppImageDownloadThread::SetDownloadEvent()
{
    FWorker.SetDownloadEvent();
}

void TWebAppImageDownloadThread::AddDownloadTask(const QString &AAppImage)
{
    {
        std::lock_guard guard(FLock);
        for (const auto &task : FDownloadTaskList) {
            if (task->FAppImage.compare(AAppImage, Qt::CaseInsensitive) == 0)
                return;
        }
        FDownloadTaskList.push_back(std::make_unique<TWebAppImageDownloadTask>(AAppImage));
    }
    SetDownloadEvent();
}

std::vector<QString> TWebAppImageDownloadThread::Tasks() const
{
    std::lock_guard guard(FLock);
    std::vector<QString> names;
    for (const auto &task : FDownloadTaskList)
        names.push_back(task->FAppImage);
    return names;
}

TWebAppImageDownloadTask *TWebAppImageDownloadThread::GetUnDownloadedTask()
{
    for (const auto &task : FDownloadTaskList) {
        if (!task->FDownloaded)
            return task.get();
    }
    return nullptr;
}

void TWebAppImageDownloadThread::Execute()
{
    IconThreadLog.Guard("Execute", [&] {
        while (FWorker.WaitForDownloadEvent()) {
            const auto takeNext = [this](QString &name) {
                std::lock_guard guard(FLock);
                TWebAppImageDownloadTask *task = GetUnDownloadedTask();
                if (task)
                    name = task->FAppImage;
                return task;
            };
            QString name;
            TWebAppImageDownloadTask *task = takeNext(name);
            while (task) {
                const bool downloaded = DownloadFaceFile(name);
                {
                    std::lock_guard guard(FLock);
                    if (downloaded || ++task->FTryTimes >= MaxTryTimes)
                        RemoveDownloadTask(FDownloadTaskList, task);
                    else
                        MoveDownloadTaskToEnd(FDownloadTaskList, task);
                }
                if (FWorker.Terminated())
                    return;
                task = takeNext(name);
            }
        }
    });
}

bool TWebAppImageDownloadThread::DownloadFaceFile(const QString &AAppImage)
{
    return IconThreadLog.Guard("DownloadFaceFile", false, [&] {
        TSubCmdObject subCmd;
        TBitDocument &request = subCmd.Request();
        request.SetName(QStringLiteral("WebApps.DownloadWebAppImage"));
        TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), QStringLiteral("userid"))
            ->SetValue(GlobalClient ? GlobalClient->CurrentUser()->UserId() : 0);
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), QStringLiteral("appimage"))
            ->SetValue(AAppImage);
        if (!subCmd.Execute(true, DownloadTimeOut))
            return false;
        const TBitDocument &reply = subCmd.Response();
        if (reply.GetInt32(u"errorcode", -1) != 0)
            return false;
        const QString file = TWebAppManager::LocalImageFileName(AAppImage);
        // An icon that cannot be written stays empty; the next sign-in fetches it again.
        if (const TFileWrite written =
                file.isEmpty() ? TFileWrite::Done()
                               : WritePrivateFile(file, reply.GetBinary(u"appimagedata"));
            !written)
            IconThreadLog.LogText(written.LogText(), "DownloadFaceFile");
        FWebAppManager->OnImageDownloaded(AAppImage);
        return true;
    });
}
