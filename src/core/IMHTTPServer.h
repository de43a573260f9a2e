// The local HTTP endpoint on the loopback address: the running copies of the client on this
// computer tell each other who has signed in or out ("/AddClient"), and local web pages ask
// who is signed in ("/GetClient", "/CheckClient").
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class THttpEndpoint;

class TIMHTTPServer {
public:
    // The ports the copies choose from, both ends included.
    struct TPortRange {
        int First = 15200;
        int Last = 15210;
    };
    // 15200 to 15210, or the range "FIRST-LAST" of the environment variable
    // TOLVA_LOCAL_HTTP_PORTS (tests use it so that their copies never meet other tests').
    static TPortRange ConfiguredPortRange();
    // The file name of this program's executable.
    static QString OwnProgramName();

    // Starts listening at once (OpenLocalPort); AProgramName names the copies to look for,
    // this program's executable name when empty.
    explicit TIMHTTPServer(TPortRange ARange = ConfiguredPortRange(),
                           const QString &AProgramName = QString());
    ~TIMHTTPServer();
    TIMHTTPServer(const TIMHTTPServer &) = delete;
    TIMHTTPServer &operator=(const TIMHTTPServer &) = delete;

    // Listens on the first free port of the range, on 127.0.0.1 only, and builds the port
    // list. When every port is taken it does not listen and LocalPorts stays 0.
    void OpenLocalPort();
    // True when something accepts a TCP connection at the address and port.
    static bool PortTCP_IsOpen(int APort, const QString &AAddress);
    // Rebuilds the port list from the running processes whose executable file name is
    // exactly AProgramName.
    void GetPIDByProgramName(const QString &AProgramName);
    // Adds the entry of one process: the last of its listening ports, in the system's table
    // order, that lies in the range.
    void GetPortListByPID(qint64 APID);
    // Drops the client-list entries of copies that no longer run.
    void CheckPortAndClientPort();
    // Sends the "/AddClient" notice with this copy's process id to every copy of the port
    // list (to this copy too when AIncludeOwn). A copy that cannot be reached is logged and
    // skipped; the others still get theirs. APID is not used: the notice always carries the
    // sender's own process id. Returns false when some copy could not be told.
    bool SendLoginUrl(const QString &AUserName, int ALoginStatus, qint64 APID, bool AIncludeOwn);

    // The client list, one "name/status/pid" text per notice received, in arrival order.
    QStringList ClientList() const;
    // The port list, one "pid/port" text per copy found.
    QStringList PortPIDList() const;
    int LocalPorts() const { return FLocalPorts; }
    qint64 LocalPIDs() const { return FLocalPIDs; }
    const TPortRange &PortRange() const { return FRange; }

private:
    struct TClientEntry {
        QString UserName;
        QString LoginStatus;
        QString PID;
        QString Text() const;
    };
    struct TPortEntry {
        qint64 PID = 0;
        int Port = 0;
    };

    // Whether the connection from the loopback port belongs to a process that is a copy of
    // this program run by this user (found through /proc).
    bool FromOwnCopy(int AClientPort) const;
    // The three requests; each returns the reply body.
    QByteArray AddClient(const QString &AUserName, const QString &ALoginStatus,
                         const QString &APID);
    QByteArray GetClient();
    QByteArray CheckClient(const QString &AUserName);
    void StopListening();

    TPortRange FRange;
    QString FProgramName;
    std::unique_ptr<THttpEndpoint> idhtpsrvr_Main;
    // Guards both lists; the request threads and the UI thread share them.
    mutable std::mutex FLock;
    std::vector<TClientEntry> FClientList;
    std::vector<TPortEntry> FPortPIDList;
    std::atomic<int> FLocalPorts = 0;
    qint64 FLocalPIDs = 0;
};
