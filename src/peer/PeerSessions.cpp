#include "peer/PeerSessions.h"

#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/Nodes.h"
#include "core/Notices.h"
#include "core/Request.h"
#include "directory/Contacts.h"
#include "platform/Worker.h"

#include <QCoreApplication>

TRequest SendPeerCommand(const char *AArea, const char *ACommand, qint32 AUserId,
                         const std::function<void(TBitNode *)> &AFill)
{
    TBitDocument doc;
    doc.SetName(QLatin1String(AArea) + u'.' + QLatin1String(ACommand));
    Nodes::Int32(doc.Root(), QStringLiteral("userid"), AUserId);
    if (AFill)
        AFill(doc.Root());
    return GlobalClient->SendMainCmdData(doc);
}

void EndWhenNotReached(TRequest ARequest, qint32 AUserId, TNotReachedEnd AEnd)
{
    // The session's end notice tells the failure, with its reason, in the session's window.
    ARequest.Then([AUserId, AEnd = std::move(AEnd)](const TRequestResult &AResult) {
        if (!AResult.Done())
            AEnd(AUserId, AResult);
    });
}

QString NotReachedText(bool AAnswer, const TRequestResult &AResult)
{
    const auto tr = [](const char *AText) {
        return QCoreApplication::translate("PeerSessions", AText);
    };
    const TOutcomeWords words =
        AAnswer ? TOutcomeWords{tr("应答未能送达对方"), tr("应答可能没有送达对方")}
                : TOutcomeWords{tr("请求未能送达对方"), tr("请求可能没有送达对方")};
    const QString heading = words.Heading(AResult);
    return AResult.Reason.isEmpty() ? heading : tr("%1（%2）").arg(heading, AResult.Reason);
}

void AddAcceptNode(TBitNode *ARoot, bool AAccept)
{
    Nodes::Bool32(ARoot, QStringLiteral("accept"), AAccept);
}

void AddNotReachedNode(TBitNode *ARoot)
{
    Nodes::Bool32(ARoot, QStringLiteral("notreached"), true);
}

bool IsNotReachedCancel(const TBitDocument &ADoc)
{
    return ADoc.FindNode(u"notreached") && ADoc.GetInt32(u"notreached") != 0;
}

bool InviterKnown(const TBitDocument &ADoc, qint32 ASenderId)
{
    TContactManager *contacts = GlobalClient->ContactManager();
    contacts->StrangerNeeded(ASenderId, QString(), ADoc.GetString(u"sender_nickname"),
                             ADoc.GetString(u"sender_actualname"), true);
    return contacts->FindContact(QString::number(ASenderId), true) != nullptr;
}

TPeerWatch::TPeerWatch(TSilent ASilent, TEnd AEnd)
    : FSilent(std::move(ASilent)), FEnd(std::move(AEnd))
{
    FTimer.setObjectName(QStringLiteral("PeerWatch"));
    SetPeerTimeout(FPeerTimeout);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
    FTimer.start();
    // The server tells of a sign-out as soon as the peer's connection is gone: its program
    // ended or was killed, or it lost its network.
    FOnOtherUserLogout = Notices::OnOtherUserLogout.Subscribe(
        [this](qint32 AUserId) { FEnd(AUserId, peSignedOut); });
}

TPeerWatch::~TPeerWatch()
{
    FTimer.stop();
}

void TPeerWatch::SetPeerTimeout(std::chrono::milliseconds AValue)
{
    FPeerTimeout = AValue;
    // Looked at often enough that a session ends within a quarter of its time-out after it.
    FTimer.setInterval(int(std::clamp<qint64>(AValue.count() / 4, 50, 1000)));
}

void TPeerWatch::Check()
{
    for (const qint32 userId : FSilent(FPeerTimeout))
        FEnd(userId, peLost);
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
