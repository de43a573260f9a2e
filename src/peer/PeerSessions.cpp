#include "peer/PeerSessions.h"

#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/Nodes.h"
#include "directory/Contacts.h"
#include "platform/Worker.h"

void SendPeerCommand(const char *AArea, const char *ACommand, qint32 AUserId,
                     const std::function<void(TBitNode *)> &AFill)
{
    TBitDocument doc;
    doc.SetName(QLatin1String(AArea) + u'.' + QLatin1String(ACommand));
    Nodes::Int32(doc.Root(), QStringLiteral("userid"), AUserId);
    if (AFill)
        AFill(doc.Root());
    GlobalClient->SendMainCmdData(doc);
}

void AddAcceptNode(TBitNode *ARoot, bool AAccept)
{
    Nodes::Bool32(ARoot, QStringLiteral("accept"), AAccept);
}

bool InviterKnown(const TBitDocument &ADoc, qint32 ASenderId)
{
    TContactManager *contacts = GlobalClient->ContactManager();
    contacts->StrangerNeeded(ASenderId, QString(), ADoc.GetString(u"sender_nickname"),
                             ADoc.GetString(u"sender_actualname"), true);
    return contacts->FindContact(QString::number(ASenderId), true) != nullptr;
}

TPeerWorkThread::TPeerWorkThread(const char *AName, const TBitDocument *ADoc, TStep AStep)
    : FStep(std::move(AStep)), FWorker(std::make_unique<TWorker>(AName))
{
    if (ADoc) {
        FTempBTDOC = std::make_unique<TBitDocument>();
        FTempBTDOC->Assign(*ADoc);
    }
}

TPeerWorkThread::~TPeerWorkThread()
{
    FWorker->Stop();
}

void TPeerWorkThread::Start()
{
    FWorker->Start([this] { FStep(FTempBTDOC.get()); });
}

bool TPeerWorkThread::Terminated() const
{
    return FWorker->Terminated();
}

void TPeerWorkThread::Stop()
{
    FWorker->Stop();
}
