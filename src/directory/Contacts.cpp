#include "directory/Contacts.h"

#include "core/BitDocument.h"

TContactManager::TContactManager() = default;

TContactManager::~TContactManager() = default;

void TContactManager::InitWhenLoginSuccess(TBitDocument *) {}

void TContactManager::UpdateDataWhenLogout() {}

TContact *TContactManager::FindContact(const QString &AUserIdOrName, bool ALock)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (ALock)
        guard = Guard();
    for (const auto &contact : FStrangers) {
        if (contact->MatchesIdOrName(AUserIdOrName))
            return contact.get();
    }
    return nullptr;
}

void TContactManager::StrangerNeeded(qint32 AUserId, const QString &AUserName,
                                     const QString &ANickName, const QString &AActualName,
                                     bool ALock)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (ALock)
        guard = Guard();
    if (FindContact(QString::number(AUserId), false))
        return;
    auto contact = std::make_unique<TContact>();
    contact->SetUserId(AUserId);
    contact->SetUserName(AUserName);
    contact->SetNickName(ANickName);
    contact->SetActualName(AActualName);
    FStrangers.insert(FStrangers.begin(), std::move(contact));
}

QString TContactManager::GetLongContractName(const QString &) { return QString(); }
