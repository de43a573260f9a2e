#include "core/LocalUsers.h"

#include "core/AES.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/XmlFile.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <optional>

namespace {

// A sex as a number from the server or the file: nothing for anything out of range.
TUserSex SexFromNumber(int AValue)
{
    return AValue >= usNone && AValue <= usSecret ? TUserSex(AValue) : usNone;
}

const TLogScope LocalUsersLog{"Client.GlobalClient", "TLocalUserManager"};

std::mutex keyLock;
QString &keySetting()
{
    static QString key = TLocalUserManager::DefaultPasswordKeyText();
    return key;
}

const char *const ElementNames[] = {"LoginName",  "Password", "LoginStatus", "RememberPWD",
                                    "AutoLogin",  "UserId",   "UserName",    "NickName",
                                    "ActualName", "FaceFile", "UserRoot"};

// The accounts of the file, each known by its user id (read as the list reads it); an entry
// without one is known by nothing, and only ever kept as it is.
TXmlEntries AccountEntries(const TXmlElement &ARoot)
{
    TXmlEntries entries;
    for (int i = 0; i < ARoot.ChildCount(); ++i) {
        const TXmlElement *item = ARoot.Child(i);
        QString key;
        if (const TXmlElement *id = item->FindChild(QStringLiteral("UserId"))) {
            bool ok = false;
            const qint32 value = id->Text().trimmed().toInt(&ok, 10);
            key = QString::number(ok ? value : 0);
        } else {
            key = QStringLiteral("unknown %1").arg(i);
        }
        entries.push_back({key, item});
    }
    return entries;
}

} // namespace

QString TLocalUser::GetShowTrueName() const
{
    return FActualName + u'(' + FUserName + u')';
}

TLocalUserManager::TLocalUserManager(TGlobalClient *AClient)
    : FClient(AClient), FAESKey_Password(PasswordKeySetting()),
      FStored(std::make_unique<TXmlElement>(QStringLiteral("LocalUsers")))
{
}

TLocalUserManager::~TLocalUserManager() = default;

QString TLocalUserManager::DefaultPasswordKeyText()
{
    return QStringLiteral("5A3C9E17B2D84F60A1E7C3958D2B6F04");
}

QString TLocalUserManager::PasswordKeySetting()
{
    std::lock_guard guard(keyLock);
    return keySetting();
}

void TLocalUserManager::SetPasswordKeySetting(const QString &AValue)
{
    std::lock_guard guard(keyLock);
    keySetting() = AValue;
}

QString TLocalUserManager::FileName()
{
    return QDir(TGlobalClient::GetAppPath_Config()).filePath(QStringLiteral("LocalUsers.xml"));
}

void TLocalUserManager::InternalClearLocalUsers()
{
    FLocalUsers.clear();
}

TLocalUser *TLocalUserManager::FindLocalUser(qint32 AUserId) const
{
    for (const auto &user : FLocalUsers) {
        if (user->FUserId == AUserId)
            return user.get();
    }
    return nullptr;
}

void TLocalUserManager::LoadLocalUsers()
{
    ReadLocalUsers();
    FStored = Written();
    FSignedIn.clear();
}

void TLocalUserManager::ReadLocalUsers()
{
    InternalClearLocalUsers();
    std::unique_ptr<TXmlElement> root;
    try {
        if (!QFileInfo::exists(FileName()))
            return;
        root = LoadXmlFile(FileName());
    } catch (const Exception &e) {
        LocalUsersLog.Log(e, "LoadLocalUsers");
        return;
    }
    for (int i = 0; i < root->ChildCount(); ++i) {
        const TXmlElement &item = *root->Child(i);
        std::optional<QString> values[std::size(ElementNames)];
        bool complete = true;
        for (size_t n = 0; n < std::size(ElementNames); ++n) {
            if (const TXmlElement *e = item.FindChild(QString::fromLatin1(ElementNames[n])))
                values[n] = e->Text();
            else
                complete = false;
        }
        if (!complete)
            continue;
        auto user = std::make_unique<TLocalUser>();
        user->FLoginName = values[0]->trimmed();
        const QString cipher = values[1]->trimmed();
        if (!cipher.isEmpty()) {
            try {
                user->FPassword = AESDecryptString(cipher, FAESKey_Password);
            } catch (const Exception &) {
                // The message would quote the stored text; say only which entry it was.
                LocalUsersLog.LogText(
                    QStringLiteral("A remembered password that cannot be deciphered, entry %1")
                        .arg(i + 1),
                    "LoadLocalUsers");
                continue;
            }
        }
        user->FLoginStatus = TextToLoginStatus(values[2]->trimmed());
        user->FRememberPWD = TextToBool(values[3]->trimmed());
        user->FAutoLogin = TextToBool(values[4]->trimmed());
        bool ok = false;
        const qint32 id = values[5]->trimmed().toInt(&ok, 10);
        user->FUserId = ok ? id : 0;
        user->FUserName = values[6]->trimmed();
        user->FNickName = values[7]->trimmed();
        user->FActualName = values[8]->trimmed();
        user->FFaceFile = values[9]->trimmed();
        // Written since accounts remember their sex: older files have no such element.
        if (const TXmlElement *sex = item.FindChild(QStringLiteral("Sex")))
            user->FSex = SexFromNumber(sex->Text().trimmed().toInt());
        user->FUserRoot = TGlobalClient::GetAbsolutePath(values[10]->trimmed());
        if (user->FUserRoot.isEmpty() && user->FUserId != 0) {
            user->FUserRoot =
                QDir(TGlobalClient::GetAppPath_Users()).filePath(QString::number(user->FUserId));
        }
        if (user->FUserRoot.isEmpty())
            continue;
        FLocalUsers.push_back(std::move(user));
    }
}

std::unique_ptr<TXmlElement> TLocalUserManager::Written() const
{
    auto root = std::make_unique<TXmlElement>(QStringLiteral("LocalUsers"));
    for (const auto &user : FLocalUsers) {
        TXmlElement *item = root->AddChild(QStringLiteral("Item"));
        const QString values[] = {
            user->FLoginName,
            user->FRememberPWD ? AESEncryptString(user->FPassword, FAESKey_Password) : QString(),
            LoginStatusToText(user->FLoginStatus),
            BoolToText(user->FRememberPWD),
            BoolToText(user->FAutoLogin),
            QString::number(user->FUserId),
            user->FUserName,
            user->FNickName,
            user->FActualName,
            user->FFaceFile,
            TGlobalClient::GetRelativePath(user->FUserRoot),
        };
        for (size_t n = 0; n < std::size(ElementNames); ++n)
            item->AddChild(QLatin1String(ElementNames[n]), values[n]);
        item->AddChild(QStringLiteral("Sex"), QString::number(int(user->FSex)));
    }
    return root;
}

TFileWrite TLocalUserManager::SaveLocalUsers()
{
    const TFileWrite failed = TFileWrite::Failed(FileName(), QStringLiteral("failed"));
    return LocalUsersLog.Guard("SaveLocalUsers", failed, [&] {
        const std::unique_ptr<TXmlElement> ours = Written();
        const TFileWrite written =
            SaveSharedXmlFile(FileName(), *ours, [&](const TXmlElement &ADisk) {
                auto merged = std::make_unique<TXmlElement>(QStringLiteral("LocalUsers"));
                for (const TXmlEntry &entry :
                     MergeEntries(AccountEntries(*FStored), AccountEntries(*ours),
                                  AccountEntries(ADisk), FSignedIn))
                    merged->AddCopy(*entry.Element);
                return merged;
            });
        if (!written) {
            LocalUsersLog.LogText(written.LogText(), "SaveLocalUsers");
            return written;
        }
        FStored = Written();
        FSignedIn.clear();
        return written;
    });
}

TFileWrite TLocalUserManager::DeleteLocalUser(qint32 AUserId)
{
    for (auto it = FLocalUsers.begin(); it != FLocalUsers.end(); ++it) {
        if ((*it)->FUserId != AUserId)
            continue;
        const auto place = it - FLocalUsers.begin();
        std::unique_ptr<TLocalUser> taken = std::move(*it);
        FLocalUsers.erase(it);
        const TFileWrite written = SaveLocalUsers();
        if (!written)
            FLocalUsers.insert(FLocalUsers.begin() + place, std::move(taken));
        return written;
    }
    return TFileWrite::Done();
}

void TLocalUserManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    LocalUsersLog.Guard("InitWhenLoginSuccess", [&] {
        const TBitNode *userId = ADoc->FindNode(u"userdata_userid");
        const TBitNode *userName = ADoc->FindNode(u"userdata_username");
        const TBitNode *nickName = ADoc->FindNode(u"userdata_nickname");
        const TBitNode *actualName = ADoc->FindNode(u"userdata_actualname");
        const TBitNode *faceFile = ADoc->FindNode(u"userdata_facefile");
        if (!userId || !userName || !nickName || !actualName || !faceFile || !FClient)
            return;
        const TLoginParams *params = FClient->LoginParams();
        TCurrentUser *current = FClient->CurrentUser();
        const qint32 id = userId->ReadInt32();

        std::unique_ptr<TLocalUser> user;
        for (auto it = FLocalUsers.begin(); it != FLocalUsers.end(); ++it) {
            if ((*it)->FUserId == id) {
                user = std::move(*it);
                FLocalUsers.erase(it);
                break;
            }
        }
        const bool known = user != nullptr;
        if (!known)
            user = std::make_unique<TLocalUser>();
        user->FLoginName = params->LoginName();
        user->FPassword = params->Password();
        user->FLoginStatus = params->LoginStatus();
        user->FRememberPWD = params->RememberPWD();
        user->FAutoLogin = params->AutoLogin();
        user->FUserId = id;
        user->FUserName = userName->ReadString();
        user->FNickName = nickName->ReadString();
        user->FActualName = actualName->ReadString();
        user->FFaceFile = faceFile->ReadString();
        if (const TBitNode *sex = ADoc->FindNode(u"userdata_sex"))
            user->FSex = SexFromNumber(sex->ReadInt16());
        // A remembered user root stands for the whole session; a new account takes the
        // default one the current user has just set.
        if (known)
            current->SetUserRoot(user->FUserRoot);
        else
            user->FUserRoot = current->GetUserPath();
        FLocalUsers.insert(FLocalUsers.begin(), std::move(user));
        FSignedIn = QString::number(id);
        // Logged: the account is remembered for this run, and written again at the next save.
        (void)SaveLocalUsers();
    });
}
