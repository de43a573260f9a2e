#include "messaging/ManagementAround.h"

#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "directory/DirectoryNotices.h"
#include "messaging/Database.h"

void GetMessageManagementAround(int AKind, qint32 AId, const QString &AMsgId, int APageSize)
{
    static const TLogScope log("Client.Chat", "TChatManager");
    log.Guard("GetMessageManagementAround", [&] {
        TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
        if (!db || APageSize <= 0)
            return;
        int page = 0;
        switch (AKind) {
        case 1:
            page = db->getMessageAroundByMsgid(AMsgId, APageSize);
            break;
        case 2:
            page = db->getGroupMessageAroundByMsgid(AMsgId, APageSize);
            break;
        case 3:
            page = db->getRoomMessageAroundByMsgid(AMsgId, APageSize);
            break;
        default:
            return;
        }
        const TManagementAround around{AKind, AId, page, AMsgId};
        Notices::OnGetMessageManagementAround.Fire(&around);
    });
}
