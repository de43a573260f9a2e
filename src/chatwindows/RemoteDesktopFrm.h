// The remote-desktop viewer: the window in which the user who accepted a request for
// assistance sees the asking user's screen, one screen pixel to one window pixel inside a
// scroll box, and works on it: keys pressed in the window and mouse actions on the picture
// go to the asking computer as control records. Maximised it covers the screen without a
// frame, with a small title bar of its own at the top. Closing it asks first.
#pragma once

#include "UI/VirtualKeys.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
struct TRDControlMsg;

// The picture of the remote screen: it paints the last copy it was given and reports the
// mouse on it.
class TRDImage : public QWidget {
    Q_OBJECT

public:
    explicit TRDImage(QWidget *AParent = nullptr);
    const QImage &Picture() const { return FPicture; }
    void SetPicture(const QImage &APicture);

Q_SIGNALS:
    void mouse(QEvent::Type AType, Qt::MouseButton AButton, QPoint APosition);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    QImage FPicture;
};

class TfrmRemoteDesktop : public QWidget {
    Q_OBJECT

public:
    // The message the session sends when the remote screen has changed.
    enum : quint32 { WM_RDBITMAP = 0x595, WM_RDMOUSE = 0x596, WM_RDKEY = 0x597 };

    TfrmRemoteDesktop();
    ~TfrmRemoteDesktop() override;

    // The session is the remote-desktop manager's session with this peer, looked up each
    // time it is used, so the viewer never holds one the manager has dropped; 0: none.
    qint32 RemoteDesktopSession() const { return FPeerId; }
    void SetRemoteDesktopSession(qint32 APeerId) { FPeerId = APeerId; }
    void SetOtherUserShowName(const QString &AName);
    const QString &OtherUserShowName() const { return FOtherUserShowName; }
    // Called with the window when it is destroyed (the chat window clears it before it
    // frees the viewer itself).
    void SetOnThisFormDestroy(std::function<void(TfrmRemoteDesktop *)> AEvent)
    {
        FOnThisFormDestroy = std::move(AEvent);
    }
    unsigned Handle() const { return FHandle; }

    // Copies the session's current screen into the picture and places it.
    void RepaintImage();
    // Hands one record to the session; false without a session or when it was not sent.
    bool SendControlMessage(const TRDControlMsg &AMsg);
    // Screen changes shown so far (tests and benchmarks read it).
    int Repaints() const { return FRepaints; }

    void btnMinClick();
    void btnMaxClick();
    void btnCloseClick();

    QScrollArea *ScrollBox = nullptr;
    TRDImage *FImage = nullptr;
    QWidget *pnlTitle = nullptr;
    QLabel *lblTitle = nullptr;
    QToolButton *btnMin = nullptr;
    QToolButton *btnMax = nullptr;
    QToolButton *btnClose = nullptr;

protected:
    bool event(QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    void ImageMouse(QEvent::Type AType, Qt::MouseButton AButton, QPoint APosition);
    void SendKey(QKeyEvent *AEvent, bool ADown);
    // Frameless over the whole screen with the floating title bar while maximised; a
    // framed window otherwise.
    void ApplyWindowState();
    void PlaceTitle();

    qint32 FPeerId = 0;
    unsigned FHandle = 0;
    QString FOtherUserShowName;
    std::function<void(TfrmRemoteDesktop *)> FOnThisFormDestroy;
    bool FFullScreen = false;
    int FRepaints = 0;
};
