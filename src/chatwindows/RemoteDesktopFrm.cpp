#include "chatwindows/RemoteDesktopFrm.h"

#include "chatwindows/ConversationCommon.h"

#include "UI/MessageBox.h"
#include "UI/ModalResult.h"
#include "UI/Palette.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktop.h"
#include "peer/RemoteDesktopSession.h"
#include "platform/WindowMessage.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

const TLogScope kLog("RemoteDesktopFrm", "TfrmRemoteDesktop");

constexpr int TitleWidth = 283;
constexpr int TitleHeight = 24;

qint32 PointParam(QPoint APoint)
{
    return qint32(quint32(APoint.x() & 0xFFFF) | (quint32(APoint.y() & 0xFFFF) << 16));
}

} // namespace

// ---- the picture --------------------------------------------------------------------------

TRDImage::TRDImage(QWidget *AParent) : QWidget(AParent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRDImage::SetPicture(const QImage &APicture)
{
    FPicture = APicture;
    update();
}

void TRDImage::paintEvent(QPaintEvent *AEvent)
{
    QPainter painter(this);
    painter.drawImage(AEvent->rect(), FPicture, AEvent->rect());
}

void TRDImage::mousePressEvent(QMouseEvent *AEvent)
{
    Q_EMIT mouse(QEvent::MouseButtonPress, AEvent->button(), AEvent->position().toPoint());
}

void TRDImage::mouseMoveEvent(QMouseEvent *AEvent)
{
    Q_EMIT mouse(QEvent::MouseMove, Qt::NoButton, AEvent->position().toPoint());
}

void TRDImage::mouseReleaseEvent(QMouseEvent *AEvent)
{
    Q_EMIT mouse(QEvent::MouseButtonRelease, AEvent->button(), AEvent->position().toPoint());
}

// ---- the window ---------------------------------------------------------------------------

TfrmRemoteDesktop::TfrmRemoteDesktop() : QWidget(nullptr, Qt::Window)
{
    // A window of its own with its own taskbar entry, independent of the chat window.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumSize(600, 400);
    resize(584, 362);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, CurrentPalette().Paper);
    setPalette(colours);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setAlignment(Qt::AlignCenter);
    ScrollBox->setFocusPolicy(Qt::NoFocus);
    ScrollBox->setWidgetResizable(false);
    FImage = new TRDImage;
    FImage->resize(0, 0);
    ScrollBox->setWidget(FImage);
    connect(FImage, &TRDImage::mouse, this, &TfrmRemoteDesktop::ImageMouse);

    pnlTitle = new QWidget(this);
    pnlTitle->setFixedSize(TitleWidth, TitleHeight);
    QPalette grey = pnlTitle->palette();
    grey.setColor(QPalette::Window, CurrentPalette().Disabled);
    grey.setColor(QPalette::WindowText, CurrentPalette().TextOnAccent);
    pnlTitle->setPalette(grey);
    pnlTitle->setAutoFillBackground(true);
    lblTitle = new QLabel(tr("对方桌面"), pnlTitle);
    // It names the peer: plain text, never markup.
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->move(34, 4);
    lblTitle->resize(180, 16);
    const struct {
        QToolButton *&Button;
        int Left;
        const char *Hint;
        QStyle::StandardPixmap Icon;
        void (TfrmRemoteDesktop::*Click)();
    } buttons[] = {
        {btnMin, 218, "最小化", QStyle::SP_TitleBarMinButton, &TfrmRemoteDesktop::btnMinClick},
        {btnMax, 238, "向下还原", QStyle::SP_TitleBarNormalButton,
         &TfrmRemoteDesktop::btnMaxClick},
        {btnClose, 261, "关闭", QStyle::SP_TitleBarCloseButton, &TfrmRemoteDesktop::btnCloseClick},
    };
    for (const auto &entry : buttons) {
        entry.Button = new QToolButton(pnlTitle);
        entry.Button->setGeometry(entry.Left, 2, 18, 18);
        entry.Button->setAutoRaise(true);
        entry.Button->setToolTip(tr(entry.Hint));
        entry.Button->setAccessibleName(tr(entry.Hint));
        entry.Button->setIcon(style()->standardIcon(entry.Icon));
        entry.Button->setFocusPolicy(Qt::NoFocus);
        connect(entry.Button, &QToolButton::clicked, this, entry.Click);
    }
    pnlTitle->hide();
    // A window of its own opens in the middle of the screen, not in its corner.
    Conversation::Centre(this);
    FHandle = RegisterMessageWindow(this);
}

TfrmRemoteDesktop::~TfrmRemoteDesktop()
{
    UnregisterMessageWindow(FHandle);
    if (FOnThisFormDestroy) {
        auto notify = std::move(FOnThisFormDestroy);
        notify(this);
    }
}

void TfrmRemoteDesktop::SetOtherUserShowName(const QString &AName)
{
    // The peer's name, as one line in its stored order, in the title and the closing question.
    FOtherUserShowName = DisplayText(AName);
    const QString caption = tr("远程协助 - ") + FOtherUserShowName;
    setWindowTitle(caption);
    lblTitle->setText(caption);
}

bool TfrmRemoteDesktop::event(QEvent *AEvent)
{
    if (AEvent->type() == TWindowMessageEvent::EventType()) {
        // The session tells of a changed screen; the other numbers are never sent.
        if (static_cast<TWindowMessageEvent *>(AEvent)->Msg() == WM_RDBITMAP)
            RepaintImage();
        return true;
    }
    return QWidget::event(AEvent);
}

void TfrmRemoteDesktop::RepaintImage()
{
    kLog.Guard("RepaintImage", [&] {
        if (FPeerId == 0 || !GlobalClient)
            return;
        QImage screen;
        {
            TRemoteDesktopManager *manager = GlobalClient->RemoteDesktopManager();
            auto guard = manager->Guard();
            TRemoteDesktopSession *session = manager->FindSession(FPeerId, false);
            if (!session || !session->GetControler())
                return;
            // A copy of its own: the session goes on changing its screen.
            screen = session->GetControler()->ScreenBitmap();
        }
        if (FImage->size() != screen.size())
            FImage->resize(screen.size());
        FImage->SetPicture(screen);
        ++FRepaints;
    });
}

bool TfrmRemoteDesktop::SendControlMessage(const TRDControlMsg &AMsg)
{
    if (FPeerId == 0 || !GlobalClient)
        return false;
    TRemoteDesktopManager *manager = GlobalClient->RemoteDesktopManager();
    auto guard = manager->Guard();
    TRemoteDesktopSession *session = manager->FindSession(FPeerId, false);
    return session && session->SendControlMessage(AMsg);
}

void TfrmRemoteDesktop::ImageMouse(QEvent::Type AType, Qt::MouseButton AButton, QPoint APosition)
{
    TRDControlMsg msg;
    msg.LParam = PointParam(APosition);
    const bool down = AType == QEvent::MouseButtonPress;
    if (AType == QEvent::MouseMove) {
        msg.Msg = RD_MSG_MOUSEMOVE;
    } else if (AButton == Qt::LeftButton) {
        msg.Msg = down ? RD_MSG_LBUTTONDOWN : RD_MSG_LBUTTONUP;
    } else if (AButton == Qt::RightButton) {
        msg.Msg = down ? RD_MSG_RBUTTONDOWN : RD_MSG_RBUTTONUP;
        msg.Result = 1;
    } else {
        return; // the middle button sends nothing
    }
    SendControlMessage(msg);
}

void TfrmRemoteDesktop::SendKey(QKeyEvent *AEvent, bool ADown)
{
    const quint32 key = QtKeyToVirtualKey(AEvent->key(), AEvent->modifiers());
    if (key == 0)
        return;
    TRDControlMsg msg;
    msg.Msg = ADown ? RD_MSG_KEYDOWN : RD_MSG_KEYUP;
    msg.WParam = key & 0xFFFF;
    SendControlMessage(msg);
}

void TfrmRemoteDesktop::keyPressEvent(QKeyEvent *AEvent)
{
    SendKey(AEvent, true);
    QWidget::keyPressEvent(AEvent);
}

void TfrmRemoteDesktop::keyReleaseEvent(QKeyEvent *AEvent)
{
    SendKey(AEvent, false);
    QWidget::keyReleaseEvent(AEvent);
}

void TfrmRemoteDesktop::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    RepaintImage();
}

void TfrmRemoteDesktop::PlaceTitle()
{
    pnlTitle->move((width() - TitleWidth) / 2, 0);
    pnlTitle->raise();
}

void TfrmRemoteDesktop::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    ScrollBox->setGeometry(rect());
    if (pnlTitle->isVisible())
        PlaceTitle();
    RepaintImage();
}

void TfrmRemoteDesktop::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::WindowStateChange)
        // After the state change has run its course, as the window system sees it.
        QTimer::singleShot(0, this, &TfrmRemoteDesktop::ApplyWindowState);
}

void TfrmRemoteDesktop::ApplyWindowState()
{
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized)
        return;
    if ((state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && !FFullScreen) {
        FFullScreen = true;
        setWindowFlag(Qt::FramelessWindowHint, true);
        showFullScreen();
        PlaceTitle();
        pnlTitle->show();
    } else if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && FFullScreen) {
        FFullScreen = false;
        pnlTitle->hide();
        setWindowFlag(Qt::FramelessWindowHint, false);
        showNormal();
    }
}

void TfrmRemoteDesktop::btnMinClick()
{
    showMinimized();
}

void TfrmRemoteDesktop::btnMaxClick()
{
    showNormal();
}

void TfrmRemoteDesktop::btnCloseClick()
{
    close();
}

void TfrmRemoteDesktop::closeEvent(QCloseEvent *AEvent)
{
    const int answer =
        RyMessageBox(tr("关闭窗口，您将结束与 \"%1\" 的远程协助会话！").arg(FOtherUserShowName),
                     mbtYesNo, mbiWarning);
    if (answer != mrYes) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    // Freed once the close has been handled; its destroy notice ends the session.
    deleteLater();
}
