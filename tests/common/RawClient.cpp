#include "common/RawClient.h"

#include "core/DocumentPayload.h"

QByteArray Request(const QString &name, const std::vector<RequestField> &fields)
{
    return MakeDocument(name, [&](TBitNode *root) {
        for (const RequestField &f : fields) {
            if (f.number)
                TBitDocument::CreateNode<TBitNode_Int32>(root, f.name)->SetValue(*f.number);
            else
                TBitDocument::CreateNode<TBitNode_String>(root, f.name)->SetValue(f.text);
        }
    });
}

RawClient::RawClient(std::uint16_t port, const QString &loginName)
{
    FProbe.Attach(FTcp);
    PointAt(FTcp, port);
    if (!FTcp.Connect(10000))
        return;
    FSignedIn = Code(Request(QStringLiteral("Users.Login"),
                             {{QStringLiteral("SuportsServerVersion"), "1.0.1.1"},
                              {QStringLiteral("LoginName"), loginName},
                              {QStringLiteral("Password"), "tolva-demo"},
                              {QStringLiteral("LoginStatus"), 1}})) == 0;
}

RawClient::~RawClient()
{
    FTcp.Disconnect();
}

void RawClient::Send(const QByteArray &request)
{
    SendBytes(FTcp, request);
}

std::unique_ptr<TBitDocument> RawClient::Call(const QByteArray &request)
{
    TBitDocument doc;
    doc.LoadFromBytes(request);
    const int from = Mark();
    SendBytes(FTcp, request);
    return WaitFor(doc.Name() + QStringLiteral("[ACK]"), from);
}

qint32 RawClient::Code(const QByteArray &request)
{
    const std::unique_ptr<TBitDocument> reply = Call(request);
    return reply ? reply->GetInt32(u"errorcode", -99) : -100;
}

std::vector<std::unique_ptr<TBitDocument>> RawClient::Documents(int from) const
{
    std::vector<std::unique_ptr<TBitDocument>> docs;
    for (int i = from; i < FProbe.Count(); ++i) {
        const ClientProbe::Frame frame = FProbe.At(i);
        auto doc = std::make_unique<TBitDocument>();
        QString error;
        if (frame.hadBuffer && DecodeDocumentPayload(frame.data, frame.reserved1, *doc, &error))
            docs.push_back(std::move(doc));
    }
    return docs;
}

std::unique_ptr<TBitDocument> RawClient::WaitFor(const QString &name, int from)
{
    std::unique_ptr<TBitDocument> found;
    WaitUntil([&] {
        for (auto &doc : Documents(from)) {
            if (doc->Name() == name) {
                found = std::move(doc);
                return true;
            }
        }
        return false;
    });
    return found;
}

QStringList RawClient::Pushes(const QString &containing, int from) const
{
    QStringList pushes;
    for (const auto &doc : Documents(from)) {
        if (!doc->Name().startsWith(QStringLiteral("Server:")) ||
            !doc->Name().contains(containing))
            continue;
        QString entry = doc->Name();
        if (const TBitNode *member = doc->FindNode(u"memberid"))
            entry += QStringLiteral(" %1").arg(member->ReadInt32());
        pushes << entry;
    }
    return pushes;
}
