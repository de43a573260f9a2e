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
    // Connects and signs in with the demo password; see SignedIn.
    RawClient(std::uint16_t port, const QString &loginName);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool SignedIn() const { return FSignedIn; }
    // The number of frames received so far: a mark to look from.
    int Mark() const { return FProbe.Count(); }

    // Sends a request that has no reply.
    void Send(const QByteArray &request);
    // Sends the request and waits for its reply; nullptr when none came.
    std::unique_ptr<TBitDocument> Call(const QByteArray &request);
    // The reply's "errorcode"; -100 when no reply came.
    qint32 Code(const QByteArray &request);

    // The documents received from frame `from` on.
    std::vector<std::unique_ptr<TBitDocument>> Documents(int from = 0) const;
    // The first document of that name from frame `from` on, waiting for it.
    std::unique_ptr<TBitDocument> WaitFor(const QString &name, int from);
    // The pushes ("Server:...") whose names contain the text, from frame `from` on, each as
    // its name followed by its "memberid" when it has one.
    QStringList Pushes(const QString &containing, int from = 0) const;

private:
    TTCPClient FTcp;
    ClientProbe FProbe;
    bool FSignedIn = false;
};
