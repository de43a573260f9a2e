/*
 * Plays a protocol client whose received frames are all kept by a probe, and answers each question
 * by decoding those frames again. A request goes out after the current frame count is taken as a
 * mark, and the wait looks only from that mark on, so an older reply of the same name is not
 * mistaken for the new one. Call and Code build on this by deriving the reply's name from the
 * request. The sub-command exchange at the end uses a connection of its own and shares nothing
 * with the probe.
 */
#include "common/RawClient.h"

#include "core/DocumentPayload.h"
#include "core/SubCmdObjects.h"

QByteArray Request(const QString &name, const std::vector<RequestField> &fields)
{
    return MakeDocument(name, [&](TBitNode *root) {
        for (const RequestField &f : fields) {
            // Tests whether a number was given, not its value, so a 0 is still written as an
            // Int32.
            if (f.number)
                TBitDocument::CreateNode<TBitNode_Int32>(root, f.name)->SetValue(*f.number);
            else
                TBitDocument::CreateNode<TBitNode_String>(root, f.name)->SetValue(f.text);
        }
    });
}

RawClient::RawClient(std::uint16_t port)
{
    // The probe is attached before connecting, so that frames are recorded from the very first
    // one.
    FProbe.Attach(FTcp);
    PointAt(FTcp, port);
    FConnected = FTcp.Connect(15000);
}

RawClient::RawClient(std::uint16_t port, const QString &loginName) : RawClient(port)
{
    if (!FConnected)
        return;
    // Only an errorcode of 0 counts as signed in; a missing reply (-100) or a reply without a code
    // (-99) leaves FSignedIn false.
    FSignedIn = Code(Request(QStringLiteral("Users.Login"),
                             {{QStringLiteral("SuportsServerVersion"), "1.0.1.1"},
                              {QStringLiteral("LoginName"), loginName},
                              {QStringLiteral("Password"), "tolva-demo"},
                              {QStringLiteral("LoginStatus"), 1}}))
                == 0;
}

RawClient::~RawClient()
{
    // Members are destroyed in reverse order, the probe before the connection it is attached to,
    // so the connection is closed here while both still exist.
    FTcp.Disconnect();
}

void RawClient::Disconnect()
{
    FTcp.Disconnect();
}

void RawClient::Send(const QByteArray &request)
{
    SendBytes(FTcp, request);
}

std::unique_ptr<TBitDocument> RawClient::Exchange(const QByteArray &request,
                                                  const QString &replyName)
{
    // The mark must be taken before sending: a quick reply could otherwise arrive below it and
    // never be found.
    const int from = Mark();
    SendBytes(FTcp, request);
    return WaitFor(replyName, from);
}

std::unique_ptr<TBitDocument> RawClient::Call(const QByteArray &request)
{
    // The request is decoded only to learn its name: "Users.Login" waits for "Users.Login[ACK]".
    TBitDocument doc;
    doc.LoadFromBytes(request);
    return Exchange(request, doc.Name() + QStringLiteral("[ACK]"));
}

qint32 RawClient::Code(const QByteArray &request)
{
    const std::unique_ptr<TBitDocument> reply = Call(request);
    return reply ? reply->GetInt32(u"errorcode", -99) : -100;
}

bool RawClient::Sync()
{
    // The echo comes back under its own name without "[ACK]", so Call would wait for the wrong
    // document.
    return Exchange(MakeDocument("Test.Echo"), QStringLiteral("Test.Echo")) != nullptr;
}

std::vector<std::unique_ptr<TBitDocument>> RawClient::Documents(int from) const
{
    std::vector<std::unique_ptr<TBitDocument>> docs;
    for (int i = from; i < FProbe.Count(); ++i) {
        const ClientProbe::Frame frame = FProbe.At(i);
        auto doc = std::make_unique<TBitDocument>();
        QString error;
        // Frames without a buffer or that do not decode are left out, so a position in this list
        // is not a frame number; IndexOf gives one that can serve as a mark.
        if (frame.hadBuffer && DecodeDocumentPayload(frame.data, frame.reserved1, *doc, &error))
            docs.push_back(std::move(doc));
    }
    return docs;
}

std::vector<std::unique_ptr<TBitDocument>> RawClient::All(const QString &name) const
{
    std::vector<std::unique_ptr<TBitDocument>> found;
    for (auto &doc : Documents(0))
        if (doc->Name() == name)
            found.push_back(std::move(doc));
    return found;
}

int RawClient::IndexOf(const QString &name, int from) const
{
    for (int i = from; i < FProbe.Count(); ++i) {
        const ClientProbe::Frame frame = FProbe.At(i);
        TBitDocument doc;
        QString error;
        if (frame.hadBuffer && DecodeDocumentPayload(frame.data, frame.reserved1, doc, &error)
            && doc.Name() == name)
            return i;
    }
    return -1;
}

std::unique_ptr<TBitDocument> RawClient::WaitFor(const QString &name, int from)
{
    std::unique_ptr<TBitDocument> found;
    // Each check decodes the frames from the mark again, and the match is moved out because the
    // list ends with the check. When time runs out, found is still null.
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

int RawClient::Count(const QString &name, const QString &msgId) const
{
    int count = 0;
    for (const auto &doc : All(name))
        count += doc->GetString(u"msgid") == msgId;
    return count;
}

bool RawClient::WaitForMessage(const QString &name, const QString &msgId, int count)
{
    // More copies than asked for also satisfy the wait; a test for duplicates has to compare Count
    // itself.
    return WaitUntil([&] { return Count(name, msgId) >= count; });
}

QStringList RawClient::Pushes(const QString &containing, int from) const
{
    QStringList pushes;
    for (const auto &doc : Documents(from)) {
        if (!doc->Name().startsWith(QStringLiteral("Server:"))
            || !doc->Name().contains(containing))
            continue;
        QString entry = doc->Name();
        // A push with memberid 7 is listed as its name, a space and "7"; one without that node as
        // its name alone.
        if (const TBitNode *member = doc->FindNode(u"memberid"))
            entry += QStringLiteral(" %1").arg(member->ReadInt32());
        pushes << entry;
    }
    return pushes;
}

std::unique_ptr<TBitDocument> SubCmdExchange(std::uint16_t port, const QString &name,
                                             const std::function<void(TBitNode *)> &fill)
{
    // A session object's sign-out stops every sub-command object of the process.
    SetSubCmdStopMark(false);
    TSubCmdObject subCmd(QStringLiteral("127.0.0.1"), port);
    subCmd.Request().SetName(name);
    fill(subCmd.Request().Root());
    if (!subCmd.Execute(true, 20000))
        return nullptr;
    auto reply = std::make_unique<TBitDocument>();
    // The response belongs to subCmd, which ends with this function, so the caller gets a copy
    // made through the binary form.
    reply->LoadFromBytes(subCmd.Response().SaveToBytes());
    return reply;
}
