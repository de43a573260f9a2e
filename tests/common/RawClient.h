// A client that speaks the protocol itself, for tests with several users at once: it signs
// in with "Users.Login" and sees every reply and push as a document. The process's one
// session object can then play one user while raw clients play the others.
#pragma once

#include "common/TestServer.h"

#include "core/BitDocument.h"
#include "core/TCPClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One node of a request: an Int32 or a String.
struct RequestField {
    QString name;
    std::optional<qint32> number;
    QString text;
    RequestField(const QString &n, qint32 v) : name(n), number(v) {}
    RequestField(const QString &n, const char *v) : name(n), text(QString::fromUtf8(v)) {}
    RequestField(const QString &n, const QString &v) : name(n), text(v) {}
};

// A request document in its binary form, its nodes in the order given.
QByteArray Request(const QString &name, const std::vector<RequestField> &fields);

class RawClient {
public:
    // Connects only: the connection is not signed in (see Connected).
    explicit RawClient(std::uint16_t port);
    // Connects and signs in with the demo password; see SignedIn.
    RawClient(std::uint16_t port, const QString &loginName);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool Connected() const { return FConnected; }
    bool SignedIn() const { return FSignedIn; }
    void Disconnect();
    // The number of frames received so far: a mark to look from.
    int Mark() const { return FProbe.Count(); }

    // Sends a request that has no reply.
    void Send(const QByteArray &request);
    // Sends the request and waits for the first document of that name after it; nullptr
    // when none came.
    std::unique_ptr<TBitDocument> Exchange(const QByteArray &request, const QString &replyName);
    // Sends the request and waits for its reply ("...[ACK]"); nullptr when none came.
    std::unique_ptr<TBitDocument> Call(const QByteArray &request);
    // The reply's "errorcode"; -100 when no reply came.
    qint32 Code(const QByteArray &request);
    // A round trip through the server: everything sent before it has been handled.
    bool Sync();

    // The documents received from frame `from` on.
    std::vector<std::unique_ptr<TBitDocument>> Documents(int from = 0) const;
    // Every document of that name received so far.
    std::vector<std::unique_ptr<TBitDocument>> All(const QString &name) const;
    // The index of the first frame from `from` on that carries a document of that name, or
    // -1; does not wait.
    int IndexOf(const QString &name, int from) const;
    // The first document of that name from frame `from` on, waiting for it.
    std::unique_ptr<TBitDocument> WaitFor(const QString &name, int from = 0);
    // How many documents of that name carry that "msgid".
    int Count(const QString &name, const QString &msgId) const;
    // Waits until `count` documents of that name carry that "msgid".
    bool WaitForMessage(const QString &name, const QString &msgId, int count = 1);
    // The pushes ("Server:...") whose names contain the text, from frame `from` on, each as
    // its name followed by its "memberid" when it has one.
    QStringList Pushes(const QString &containing, int from = 0) const;

private:
    TTCPClient FTcp;
    ClientProbe FProbe;
    bool FConnected = false;
    bool FSignedIn = false;
};

// One sub-command request as another user's client would send it (the bytes go as given),
// with the reply; nullptr when none came. Clears the process's sub-command stop mark first.
std::unique_ptr<TBitDocument> SubCmdExchange(std::uint16_t port, const QString &name,
                                             const std::function<void(TBitNode *)> &fill);
