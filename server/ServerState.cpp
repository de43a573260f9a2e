#include "ServerState.h"

#include "AddressListStore.h"
#include "DemoOrg.h"
#include "DirectoryStore.h"
#include "JoinStore.h"
#include "Server.h"
#include "SysMsgStore.h"
#include "WebSite.h"

#include <QTemporaryDir>

#include <memory>

namespace tolvaserver {

namespace {

std::unique_ptr<OrgStore> store;
std::unique_ptr<QTemporaryDir> temporaryFolder;

} // namespace

bool ServerState::Open(const ServerOptions &options, QString *error)
{
    QString fileName = options.dataFile;
    if (fileName.isEmpty()) {
        temporaryFolder = std::make_unique<QTemporaryDir>();
        if (!temporaryFolder->isValid()) {
            *error = QStringLiteral("cannot make a temporary folder for the state: %1")
                         .arg(temporaryFolder->errorString());
            return false;
        }
        fileName = temporaryFolder->filePath(QStringLiteral("tolva-server.db"));
    }
    store = std::make_unique<OrgStore>();
    try {
        store->Open(fileName);
        DirectoryStore::CreateSchema(store->Db());
        JoinStore::CreateSchema(store->Db());
        AddressListStore::CreateSchema(store->Db());
        WebSite::CreateSchema(store->Db());
        SysMsgStore::CreateSchema(store->Db());
        const bool wanted = options.demo || options.users > 0 || options.departments > 0;
        if (wanted && store->HasOrganisation()) {
            ServerLog(QStringLiteral("tolva-server: %1 already holds an organisation; it is "
                                     "kept as it is")
                          .arg(fileName));
        } else if (wanted) {
            SqlTransaction transaction(store->Db());
            if (options.demo)
                LoadDemoOrganisation(*store, DemoOrganisationJson());
            if (options.users > 0 || options.departments > 0)
                GenerateOrganisation(*store, options.users, options.departments);
            transaction.Commit();
        }
    } catch (const std::exception &failure) {
        *error =
            QStringLiteral("state file %1: %2").arg(fileName, QString::fromUtf8(failure.what()));
        store.reset();
        return false;
    }
    return true;
}

OrgStore &ServerState::Store()
{
    return *store;
}

void ServerState::Close()
{
    if (store)
        store->Close();
    store.reset();
    temporaryFolder.reset();
}

} // namespace tolvaserver
