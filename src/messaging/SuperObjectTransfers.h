// The chat manager's two transfer workers: one uploads the pictures that sent messages
// carry, one fetches the pictures and voice clips the server announces for received
// messages into the user's chat folder. Each serves its queue one object at a time, one
// request per sub-command connection.
#pragma once

#include "core/SubCmdExchange.h"
#include "core/Types.h"
#include "platform/Worker.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

class TBitDocument;
class TChatManager;
struct TSuperObjectItem;

// The waits of a transfer; tests may shorten them. An object is tried until it goes or the
// session ends: it stays queued for the next sign-in either way.
using TSuperObjectTimings = TSubCmdTimings;

// The loop both directions share: sleep until woken, then take the queue's items one by one
// (the first that the worker serves), exchange one request and reply for each, and remove
// it. Sign-out (the sub-command stop mark) or the end of the worker abandons the exchange at
// once; the item then stays queued and goes again after the next sign-in.
class TSuperObjectTransferThread {
public:
    virtual ~TSuperObjectTransferThread();
    TSuperObjectTransferThread(const TSuperObjectTransferThread &) = delete;
    TSuperObjectTransferThread &operator=(const TSuperObjectTransferThread &) = delete;

    void Start();
    // Tells the worker to stop, wakes it and waits for its end (serving the UI thread's
    // hand-overs meanwhile).
    void Stop();
    // Wakes the worker: work was queued, or the session came back.
    void SetEvent();
    // Whether the worker holds an item now.
    bool Busy() const { return FBusy.load(); }
    TSuperObjectTimings &Timings() { return FTimings; }

protected:
    TSuperObjectTransferThread(TChatManager *AChatManager, std::mutex &AListLock,
                               std::vector<TSuperObjectItem> &AList, const char *AClassName);

    // Whether this worker serves the queued item.
    virtual bool Serves(const TSuperObjectItem &AItem) const = 0;
    enum TPrepared {
        prSend,     // the request is filled
        prFinished, // the item is done without a request
        prLater,    // the session is going: the item waits for the next one
    };
    virtual TPrepared Prepare(TSuperObjectItem &AItem, TBitDocument &ARequest) = 0;
    virtual void HandleReply(TSuperObjectItem &AItem, const TBitDocument &AReply) = 0;
    // The item failed here (it could not be read or written): it is dropped, and whoever
    // waits for it learns it.
    virtual void Failed(TSuperObjectItem &AItem) = 0;
    void LogText(const QString &AText) const;
    // Signed out (the sub-command stop mark) or told to stop.
    bool Paused() const;

    TChatManager *FChatManager;

private:
    void Execute();
    bool TakeFirst(TSuperObjectItem &AItem);
    void Remove(const TSuperObjectItem &AItem);
    // False when the exchange was abandoned (sign-out or stop).
    bool Transfer(TSuperObjectItem &AItem);

    std::mutex &FListLock;
    std::vector<TSuperObjectItem> &FList;
    const char *FClassName;
    TSuperObjectTimings FTimings;
    std::atomic<bool> FBusy{false};
    TWorker FWorker;
};

class TSuperObjectUploadThread : public TSuperObjectTransferThread {
public:
    TSuperObjectUploadThread(TChatManager *AChatManager, std::mutex &AListLock,
                             std::vector<TSuperObjectItem> &AList);
    ~TSuperObjectUploadThread() override;

protected:
    // Pictures only: the files a message queued travel by file transfer.
    bool Serves(const TSuperObjectItem &AItem) const override;
    TPrepared Prepare(TSuperObjectItem &AItem, TBitDocument &ARequest) override;
    // The server's answer settles the picture's request: stored, or refused with the reason.
    void HandleReply(TSuperObjectItem &AItem, const TBitDocument &AReply) override;
    void Failed(TSuperObjectItem &AItem) override;
};

class TSuperObjectDownloadThread : public TSuperObjectTransferThread {
public:
    TSuperObjectDownloadThread(TChatManager *AChatManager, std::mutex &AListLock,
                               std::vector<TSuperObjectItem> &AList);
    ~TSuperObjectDownloadThread() override;

    // Writes OutPath + the source's base name + ".wav" from the MP3 file: 16-bit PCM with
    // the stream's channels (mono or stereo) and rate. A file that cannot be decoded gives
    // the header with an empty data chunk. True when the MP3 could be opened.
    static bool DecodeFile(const QString &OutPath, const QString &SourceFileName);

protected:
    bool Serves(const TSuperObjectItem &) const override { return true; }
    TPrepared Prepare(TSuperObjectItem &AItem, TBitDocument &ARequest) override;
    void HandleReply(TSuperObjectItem &AItem, const TBitDocument &AReply) override;
    // A picture that cannot be taken never comes: its place stops waiting.
    void Failed(TSuperObjectItem &AItem) override { Gone(AItem); }

private:
    void Stored(TSuperObjectItem &AItem);
    void Gone(TSuperObjectItem &AItem);
};

// The upload request's name of a kind ("Chat.UploadSuperObject").
QString SuperObjectUploadName(TSuperObjectClass ACategory);

// The 44-byte header of a PCM WAV file.
QByteArray WavHeader(int AChannels, int ASampleRate, int ABitsPerSample, quint32 ADataSize);
