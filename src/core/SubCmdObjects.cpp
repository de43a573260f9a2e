#include "core/SubCmdObjects.h"

#include "core/Config.h"
#include "core/DocumentPayload.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"

#include <chrono>
#include <optional>
#include <set>
#include <thread>

namespace {

std::atomic<bool> stopMark = false;

const TLogScope SubCmdLog{"Client.SubCmdObjects", "TSubCmdObject"};

// Every living object, so that setting the stop mark wakes the threads waiting for replies.
struct TLiving {
    std::mutex Lock;
    std::set<TSubCmdObject *> Objects;
};
TLiving &Living()
{
    static TLiving *living = new TLiving; // never destroyed: objects may outlive statics
    return *living;
}

} // namespace

void SetSubCmdStopMark(bool AValue)
{
    stopMark = AValue;
    if (!AValue)
        return;
    TLiving &living = Living();
    std::lock_guard guard(living.Lock);
    for (TSubCmdObject *object : living.Objects)
        object->Wake();
}

bool SubCmdStopMark()
{
    return stopMark;
}

TSubCmdObject::TSubCmdObject()
{
    QString address;
    int port = 6682;
    int localPort = 0;
    if (GlobalClient) {
        // A transfer's worker may start while the session is going and its networks are
        // already cleared: it then gets no address and fails to connect.
        if (const TNetworkItem *current =
                GlobalClient->Config()->NetworkOptions()->CurrentItem()) {
            address = current->Address();
            localPort = current->LocalPort();
        }
        port = GlobalClient->ServerInfo()->Port_SubCmd();
    }
    Init(address, port, localPort);
}

TSubCmdObject::TSubCmdObject(const QString &AServerAddress, int AServerPort, int ALocalPort)
{
    Init(AServerAddress, AServerPort, ALocalPort);
}

void TSubCmdObject::Init(const QString &AServerAddress, int AServerPort, int ALocalPort)
{
    {
        TLiving &living = Living();
        std::lock_guard guard(living.Lock);
        living.Objects.insert(this);
    }
    FSubCmdSocket = std::make_unique<TTCPClient>();
    FSubCmdSocket->SetThinMode(true);
    // Bulk transfers write and read in pieces of 64 KiB: the main connection's 1400-byte
    // pieces under its 32 KiB send buffer hold a 256 KiB block to a few megabytes a second.
    FSubCmdSocket->SetMTUSize(65536);
    // Several such blocks travel ahead of their replies: fixed 32 KiB socket buffers would
    // hold each side to the other's pace.
    FSubCmdSocket->SetFixedBufferSizes(false);
    FSubCmdSocket->SetUseComInThread(false);
    FSubCmdSocket->SetServerAddress(AServerAddress);
    FSubCmdSocket->SetServerPort(AServerPort);
    FSubCmdSocket->SetLocalPort(ALocalPort);
    FSubCmdSocket->SetOnRecvData([this](TTCPClient *, PTCPRECVDATA data) { OnRecvData(data); });
    FSubCmdSocket->SetOnDisconnect([](TTCPClient *) {});
}

TSubCmdObject::~TSubCmdObject()
{
    Disconnect();
    FSubCmdSocket.reset();
    TLiving &living = Living();
    std::lock_guard guard(living.Lock);
    living.Objects.erase(this);
}

bool TSubCmdObject::Connected() const
{
    return FSubCmdSocket->Connected();
}

bool TSubCmdObject::Connect(int ATimeOut)
{
    return SubCmdLog.Guard("Connect", false, [&] {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeOut);
        for (;;) {
            if (SubCmdStopMark())
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (FSubCmdSocket->Connect(int(std::max<qint64>(1, left.count()))))
                return true;
            if (std::chrono::steady_clock::now() + std::chrono::milliseconds(100) > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

bool TSubCmdObject::Execute(bool AAutoConnect, int ATimeOut)
{
    return SubCmdLog.Guard("Execute", false, [&] {
        if (SubCmdStopMark())
            return false;
        if (AAutoConnect ? !Connect(ATimeOut) : !Connected())
            return false;
        FResponseGetted.store(false, std::memory_order_release);
        FSubCmdWorkMode = scwmExecute;
        SendData();
        if (WaitForResponse(std::chrono::steady_clock::now()
                            + std::chrono::milliseconds(ATimeOut)))
            return true;
        FSubCmdWorkMode = scwmNone;
        return ResponseGetted();
    });
}

void TSubCmdObject::SendRequest()
{
    SubCmdLog.Guard("SendRequest", [&] {
        if (SubCmdStopMark() || !Connected())
            return;
        FSubCmdWorkMode = scwmSendRequest;
        FResponseGetted.store(false, std::memory_order_release);
        SendData();
    });
}

bool TSubCmdObject::WaitForResponse(std::chrono::steady_clock::time_point ADeadline,
                                    const std::function<bool()> &AStopped)
{
    while (!ResponseGetted()) {
        if (SubCmdStopMark() || (AStopped && AStopped()))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= ADeadline)
            return false;
        // The reply sets the event after the flag, so a reply between the test and the wait
        // finds the event already set.
        FWake.load()->WaitFor(std::chrono::ceil<std::chrono::milliseconds>(ADeadline - now));
    }
    return true;
}

bool TSubCmdObject::Post(const QByteArray &ARequest)
{
    return SubCmdLog.Guard("Post", false, [&] {
        if (SubCmdStopMark() || !Connected())
            return false;
        {
            std::lock_guard guard(FPostedLock);
            ++FPosted;
        }
        FSubCmdSocket->SendData(ARequest.constData(), quint32(ARequest.size()), 0, 0);
        return true;
    });
}

bool TSubCmdObject::TakeResponse(std::chrono::steady_clock::time_point ADeadline,
                                 const std::function<bool()> &AStopped)
{
    for (;;) {
        std::optional<TQueuedReply> reply;
        {
            std::lock_guard guard(FPostedLock);
            if (!FReplies.empty()) {
                reply = std::move(FReplies.front());
                FReplies.pop_front();
            }
        }
        if (reply) {
            // Decoded here, on the waiting thread, so that the receiving thread goes on
            // reading the next reply meanwhile.
            try {
                FResponse.LoadFromBuffer(reply->Bytes.constData(), reply->Bytes.size(),
                                         PayloadLimits::ForFrame(reply->FrameSize).maxNodes);
                return true;
            } catch (const std::exception &e) {
                // A reply that is no document answers nothing: the request goes again.
                SubCmdLog.Log(e, "TakeResponse");
                return false;
            }
        }
        // A broken connection answers nothing more.
        if (SubCmdStopMark() || (AStopped && AStopped()) || !Connected()
            || FSubCmdSocket->SocketError())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= ADeadline)
            return false;
        FWake.load()->WaitFor(std::chrono::ceil<std::chrono::milliseconds>(ADeadline - now));
    }
}

void TSubCmdObject::DropPosted()
{
    std::lock_guard guard(FPostedLock);
    FPosted = 0;
    FReplies.clear();
}

void TSubCmdObject::Disconnect()
{
    SubCmdLog.Guard("Disconnect", [&] { FSubCmdSocket->Disconnect(); });
}

void TSubCmdObject::SendData()
{
    const QByteArray bytes = FRequest.SaveToBytes();
    FSubCmdSocket->SendData(bytes.constData(), quint32(bytes.size()), 0, 0);
}

void TSubCmdObject::OnRecvData(PTCPRECVDATA lpRecvData)
{
    if (lpRecvData->dwReserved1 != 0 && lpRecvData->dwReserved1 != 1)
        return;
    const QByteArray payload =
        QByteArray::fromRawData(lpRecvData->pDataBuffer, qsizetype(lpRecvData->dwDataSize));
    QByteArray bytes = payload;
    // A reply to a posted request waits in the queue, taking the bytes along (moved, never
    // copied: a file's block is copied once more as it is decoded); taken only when queued.
    const auto queue = [&](QByteArray &ABytes) {
        {
            std::lock_guard guard(FPostedLock);
            if (FPosted == 0)
                return false;
            --FPosted;
            FReplies.push_back({std::move(ABytes), qint64(lpRecvData->dwDataSize)});
        }
        Wake();
        return true;
    };
    if (lpRecvData->dwReserved1 == 1) {
        // A sub-command reply is compressed as one zlib stream, with no wrapper document.
        QString error;
        if (!InflateBounded(payload, MaxInflatedSize, &bytes, &error)) {
            SubCmdLog.LogText(error, "OnRecvData");
            return;
        }
        if (queue(bytes))
            return;
    } else {
        // The frame's own buffer where the receiving thread hands it over; a copy otherwise,
        // as that buffer is the receiving thread's.
        QByteArray copy;
        QByteArray *frame = lpRecvData->pFrameBuffer;
        if (!frame || frame->constData() != lpRecvData->pDataBuffer) {
            copy = QByteArray(payload.constData(), payload.size());
            frame = &copy;
        }
        if (queue(*frame))
            return;
    }
    try {
        // The waiting thread reads Response only after ResponseGetted, so loading it here
        // races with nobody but a late reply, which leaves the flag alone.
        // The node budget of the frame: a small reply must not unfold into millions of nodes.
        FResponse.LoadFromBuffer(bytes.constData(), bytes.size(),
                                 PayloadLimits::ForFrame(payload.size()).maxNodes);
    } catch (const std::exception &e) {
        SubCmdLog.Log(e, "OnRecvData");
        return;
    }
    int expected = scwmExecute;
    if (FSubCmdWorkMode.compare_exchange_strong(expected, scwmNone)
        || (expected = scwmSendRequest,
            FSubCmdWorkMode.compare_exchange_strong(expected, scwmNone))) {
        FResponseGetted.store(true, std::memory_order_release);
        Wake();
    }
}
