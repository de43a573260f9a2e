#include "HookConnection.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"

HookConnection::HookConnection(std::uint16_t port)
{
    FProbe.Attach(FClient);
    PointAt(FClient, port);
    // A bare connection is closed when no sign-in follows in time; this one is told apart as a
    // test's, so that it serves however long the test takes.
    FConnected = FClient.Connect(5000);
    if (FConnected) {
        const auto reply = Request(QStringLiteral("Test.Hook"));
        FConnected = reply && reply->GetInt32(u"errorcode", -1) == 0;
    }
}

HookConnection::~HookConnection()
{
    FClient.Disconnect();
}

std::unique_ptr<TBitDocument>
HookConnection::Request(const QString &name, const std::function<void(TBitNode *root)> &fill)
{
    return Exchange(FClient, FProbe, MakeDocument(name, fill), name + QStringLiteral("[ACK]"));
}

bool HookConnection::RecordRequests(const QString &names)
{
    const auto reply = Request(QStringLiteral("Test.RecordRequests"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("names"))->SetValue(names);
    });
    return reply && reply->GetInt32(u"errorcode", -1) == 0;
}

std::vector<std::unique_ptr<TBitDocument>> HookConnection::Recorded()
{
    std::vector<std::unique_ptr<TBitDocument>> docs;
    const auto reply = Request(QStringLiteral("Test.Recorded"), [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("clear"))->SetValue(1);
    });
    if (!reply)
        return docs;
    for (const TBitNode *node : *reply->FindNode(u"docs")->ChildNodes()) {
        auto doc = std::make_unique<TBitDocument>();
        doc->LoadFromBytes(static_cast<const TBitNode_Binary *>(node)->Memory());
        docs.push_back(std::move(doc));
    }
    return docs;
}

bool HookConnection::SetUserFile(qint32 userId, int kind, const QString &fileName,
                                 const QByteArray &data, bool push)
{
    const auto reply = Request(QStringLiteral("Test.SetUserFile"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("userid"))->SetValue(userId);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("kind"))->SetValue(kind);
        TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("filename"))
            ->SetValue(fileName);
        TBitDocument::CreateNode<TBitNode_Binary>(root, QStringLiteral("data"))->SetMemory(data);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("push"))->SetValue(push);
    });
    return reply && reply->GetInt32(u"errorcode", -1) == 0;
}

bool HookConnection::SetUpdateVersion(const QString &version)
{
    const auto reply = Request(QStringLiteral("Test.SetUpdateVersion"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("version"))
            ->SetValue(version);
    });
    return reply && reply->GetInt32(u"errorcode", -1) == 0;
}

bool HookConnection::FailRequests(const QString &name, int count)
{
    const auto reply = Request(QStringLiteral("Test.FailRequests"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("name"))->SetValue(name);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("count"))->SetValue(count);
    });
    return reply && reply->GetInt32(u"errorcode", -1) == 0;
}

bool KeepAsHookConnection(TGlobalClient &client)
{
    int code = -1;
    TBindingEvent ack(QStringLiteral("Test.Hook[ACK]"), [&](TBindingEvent *event) {
        code = event->Param1As<TBitDocument>()->GetInt32(u"errorcode", -1);
    });
    TBitDocument request;
    request.SetName(QStringLiteral("Test.Hook"));
    client.SendMainCmdData(request).Background();
    return WaitUntil([&] { return code != -1; }) && code == 0;
}
