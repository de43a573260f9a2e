// Test-only requests (--test-hooks) that let a test see which requests reached the server and
// with what nodes, on any connection, and make it answer them with a reply of the test's own.
#include "Server.h"

#include <QSet>

#include <map>
#include <mutex>
#include <vector>

namespace tolvaserver {

namespace {

struct Recorder {
    std::mutex lock;
    QSet<QString> watched;
    std::map<QString, QByteArray> replies; // by request name: the reply document's bytes
    std::vector<QByteArray> recorded;      // the requests as they arrived, in order
};

Recorder &recorder()
{
    static Recorder instance;
    return instance;
}

// Takes the place of the handler of one request name: notes the request, then answers with
// the test's reply, or hands it to the name's own handler, or answers as the server answers
// a request nobody handles.
RequestHandler Watch(RequestHandler original)
{
    return [original](ServerRequest &request) {
        Recorder &r = recorder();
        QByteArray reply;
        {
            std::lock_guard guard(r.lock);
            r.recorded.push_back(request.document.SaveToBytes());
            const auto found = r.replies.find(request.document.Name());
            if (found != r.replies.end())
                reply = found->second;
        }
        if (!reply.isEmpty()) {
            TBitDocument document;
            document.LoadFromBytes(reply);
            request.Reply(document);
        } else if (original) {
            original(request);
        } else {
            TBitDocument unknown;
            InitReply(unknown, request.document.Name(), ErrorUnknownRequest);
            request.Reply(unknown);
        }
    };
}

// "Test.RecordRequests": the String "names" lists request names separated by "|"; each is
// recorded from now on. Binary nodes below the directory "replies", named by request name,
// hold whole reply documents to send instead of the usual answer. Send it before the other
// connections of the test send anything: it changes the server's handler table.
void OnTestRecordRequests(ServerRequest &request)
{
    Recorder &r = recorder();
    const QStringList names = request.document.GetString(u"names").split(u'|', Qt::SkipEmptyParts);
    for (const QString &name : names) {
        // The test requests themselves keep their handlers (this one is running).
        if (name.startsWith(u"Test."))
            continue;
        bool wrapped;
        {
            std::lock_guard guard(r.lock);
            wrapped = r.watched.contains(name);
            r.watched.insert(name);
        }
        if (wrapped)
            continue;
        const RequestHandler *current = FindRequestHandler(name, true);
        RequestHandler original = current ? *current : RequestHandler();
        const QByteArray utf8 = name.toUtf8();
        HandlerRegistration(utf8.constData(), Watch(std::move(original)), HandlerScope::TestHooks);
    }
    if (const TBitNode *replies = request.document.FindNode(u"replies")) {
        std::lock_guard guard(r.lock);
        for (const TBitNode *node : *replies->ChildNodes()) {
            if (node->NodeType() == bntBinary)
                r.replies[node->NodeName()] = static_cast<const TBitNode_Binary *>(node)->Memory();
        }
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

// "Test.Recorded[ACK]": the directory "docs" with one Binary "doc" per recorded request, in
// arrival order; an Int32 "clear" of 1 in the request empties the record afterwards.
void OnTestRecorded(ServerRequest &request)
{
    Recorder &r = recorder();
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitNode *docs =
        TBitDocument::CreateNode<TBitNode_Directory>(reply.Root(), QStringLiteral("docs"));
    {
        std::lock_guard guard(r.lock);
        for (const QByteArray &bytes : r.recorded)
            TBitDocument::CreateNode<TBitNode_Binary>(docs, QStringLiteral("doc"))
                ->SetMemory(bytes);
        if (request.document.GetInt32(u"clear") == 1)
            r.recorded.clear();
    }
    request.Reply(reply);
}

const HandlerRegistration recordRequests("Test.RecordRequests", OnTestRecordRequests,
                                         HandlerScope::TestHooks);
const HandlerRegistration recorded("Test.Recorded", OnTestRecorded, HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
