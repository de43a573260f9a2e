#include "peer/PeerSessions.h"

#include "core/BitDocument.h"
#include "core/GlobalClient.h"

void SendPeerCommand(const char *AArea, const char *ACommand, qint32 AUserId,
                     const std::function<void(TBitNode *)> &AFill)
{
    TBitDocument doc;
    doc.SetName(QLatin1String(AArea) + u'.' + QLatin1String(ACommand));
    TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), QStringLiteral("userid"))
        ->SetValue(AUserId);
    if (AFill)
        AFill(doc.Root());
    GlobalClient->SendMainCmdData(doc);
}
