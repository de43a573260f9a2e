// Remote-desktop frames and input over one peer endpoint. The sharing channel captures the
// whole screen, sends it once as a JPEG picture and then, every 300 ms, compares the newest
// capture with the previous one in bands of 900 rows and sends the changed rectangle of each
// band as a JPEG block. The viewing channel rebuilds the screen from those messages. Input
// goes the other way as single unacknowledged datagrams (1007) that the sharing side replays
// into its own desktop once its channel runs.
#pragma once

#include "core/P2PBase.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class TInputInjector;
class TScreenCapture;

// ---- messages ----------------------------------------------------------------------------

enum : quint16 { P2P_MSG_RD_INPUT = 1007 };
constexpr int P2P_RD_INPUT_LEN = 30;

// The window message numbers that input datagrams carry.
enum : quint32 {
    RD_MSG_KEYDOWN = 256,
    RD_MSG_KEYUP = 257,
    RD_MSG_MOUSEMOVE = 512,
    RD_MSG_LBUTTONDOWN = 513,
    RD_MSG_LBUTTONUP = 514,
    RD_MSG_LBUTTONDBLCLK = 515,
    RD_MSG_RBUTTONDOWN = 516,
    RD_MSG_RBUTTONUP = 517,
};

// The screen messages' type byte. A keep-alive is the type byte alone: the sharer sends one
// while its screen stays the same, so that each side keeps hearing the other (a viewer
// ignores it, as any type it does not know).
enum : quint8 { RD_SCREEN_WHOLE = 1, RD_SCREEN_BLOCK = 2, RD_SCREEN_KEEPALIVE = 3 };
// The longest the sharer stays quiet (shorter with a short peer time-out).
constexpr std::chrono::milliseconds RD_KEEPALIVE_INTERVAL{1000};

constexpr int RD_BAND_ROWS = 900;
constexpr int RD_JPEG_QUALITY = 50;
constexpr std::chrono::milliseconds RD_SCAN_INTERVAL{300};
// The largest screen side a peer may announce; larger pictures are refused unread.
constexpr int RD_MAX_SCREEN_SIDE = 8192;

// One keyboard or mouse message: x is the low and y the high 16 bits of LParam.
struct TRDControlMsg {
    quint32 Msg = 0;
    quint32 WParam = 0;
    qint32 LParam = 0;
    qint32 Result = 0;
};

QByteArray EncodeP2PRDInput(const TP2PSockAddr &ADest, quint32 AChannelID,
                            const TRDControlMsg &AMsg);
// False unless the datagram is exactly a 1007 of 30 bytes.
bool DecodeP2PRDInput(const char *AData, qsizetype ASize, quint32 &AChannelID,
                      TRDControlMsg &AMsg);

// Baseline JPEG at the quality above of a rectangle of an RGB32 picture.
QByteArray RDEncodeJpeg(const QImage &AImage, const QRect &ARect);
// Decodes a baseline JPEG of exactly the expected size into an RGB32 picture; false for
// anything else (another size, a progressive picture, broken data).
bool RDDecodeJpeg(const char *AData, qsizetype ASize, const QSize &AExpected, QImage &AImage);

// The type-1 message of the whole screen and the type-2 message of one rectangle of it.
QByteArray EncodeRDWholeScreen(const QImage &AScreen);
QByteArray EncodeRDScreenBlock(const QImage &AScreen, const QRect &ARect);

// The bounding rectangle of the pixels that differ between the two pictures (of one size)
// in rows [ATop, ABottom); empty when none differs or when ATerminated said stop.
QRect ScanRDBand(const QImage &ALast, const QImage &ACurrent, int ATop, int ABottom,
                 const std::function<bool()> &ATerminated = nullptr);

// ---- the endpoint and its channels -------------------------------------------------------

// The endpoint of one session: the base datagrams, plus input datagrams, each handed to the
// sharing channel its channel id names (dropped when there is none).
class TP2PRDClient : public TP2PClient {
public:
    ~TP2PRDClient() override;

protected:
    void ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom) override;
};

// The sharing side. Its capture loop runs on a thread of its own from Start to Stop.
class TP2PRDRequester : public TP2PNoLossChannel {
public:
    TP2PRDRequester();
    ~TP2PRDRequester() override;

    void Start() override;
    void Stop() override;

    // Where the screen comes from and where input goes (the display's own unless set
    // before Start).
    void SetScreenCapture(std::unique_ptr<TScreenCapture> ACapture);
    void SetInputInjector(std::unique_ptr<TInputInjector> AInjector);

    // Replays one input message into the desktop while the channel runs; others are
    // ignored. Called on the endpoint's receive thread.
    void ProcessMouseOrKeyEvent(const TRDControlMsg &AMsg);

    // What the loop did so far: passes of its wait, screen messages and their bytes (the
    // keep-alives not counted).
    int Cycles() const { return FCycles.load(); }
    int MessagesSent() const { return FMessagesSent.load(); }
    qint64 BytesSent() const { return FBytesSent.load(); }

private:
    void WorkByThread();
    bool CaptureScreen();
    void SendWholeScreen();
    void SendMessage(const QByteArray &AMessage);
    // A keep-alive when nothing went out for the keep-alive interval.
    void KeepAlive();

    std::unique_ptr<TScreenCapture> FCapture;
    std::mutex FInjectorLock;
    std::unique_ptr<TInputInjector> FInjector;
    QImage FLastScreenBitmap;
    QImage FScreenBitmap;
    int FScreenWidth = 0;
    int FScreenHeight = 0;
    int FScanlineY = 0;
    std::unique_ptr<TWorker> FWorkThread;
    std::atomic<int> FCycles{0};
    std::atomic<int> FMessagesSent{0};
    std::atomic<qint64> FBytesSent{0};
    quint32 FLastSentTick = 0;
};

class TP2PRDControler;
using TRDScreenChangeEvent = std::function<void(TP2PRDControler *Sender)>;

// The viewing side: rebuilds the screen from the messages, on the UI thread.
class TP2PRDControler : public TP2PNoLossChannel {
public:
    TP2PRDControler();
    ~TP2PRDControler() override;

    // The rebuilt screen; UI thread only.
    const QImage &ScreenBitmap() const { return FScreenBitmap; }
    int ScreenWidth() const { return FScreenWidth; }
    int ScreenHeight() const { return FScreenHeight; }
    // What the last change touched (the whole screen after a new picture), so that a viewer
    // repaints only that; UI thread only.
    QRect LastChange() const { return FLastChange; }
    bool LastChangeWasWholeScreen() const { return FLastChangeWhole; }
    // Called on the UI thread after every change of the screen.
    void SetOnScreenChange(TRDScreenChangeEvent AValue) { FOnScreenChange = std::move(AValue); }
    // Sends the input message to the sharing channel while the endpoint is signed in;
    // true when it was queued.
    bool SendControlMessage(const TRDControlMsg &AMsg);

protected:
    void RecvData(const char *ABuffer, qint64 ACount) override;

private:
    bool ApplyWholeScreen(const char *ABuffer, qint64 ACount);
    bool ApplyBlock(const char *ABuffer, qint64 ACount);

    QImage FScreenBitmap;
    int FScreenWidth = 0;
    int FScreenHeight = 0;
    QRect FLastChange;
    bool FLastChangeWhole = false;
    TRDScreenChangeEvent FOnScreenChange;
};
