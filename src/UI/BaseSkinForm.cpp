#include "UI/BaseSkinForm.h"

#include "UI/Resource.h"
#include "UI/ShadowForm.h"
#include "UI/SkinDescription.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"

#include <QChildEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QTimerEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

const TLogScope BaseSkinFormLog{LogUIException, "UI.bpl", "RyUI_Forms", "TRyBaseSkinForm"};

// Corners of the resize map reach 8 pixels in, edges 4.
constexpr int CornerSize = 8;
constexpr int EdgeSize = 4;
constexpr int FlashInterval = 600;
constexpr int SysBtnHeight = 18;
constexpr int CloseBtnWidth = 36;
constexpr int SysBtnWidth = 26;

std::optional<bool> LayeredWindows;

bool CompositorRuns()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
    if (!atom)
        return false;
    bool owned = false;
    if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    return owned;
}

xcb_connection_t *QtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t WmStateAtom(xcb_connection_t *AConnection)
{
    static const xcb_atom_t atom = [AConnection] {
        static const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            AConnection, xcb_intern_atom(AConnection, 0, sizeof(name) - 1, name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }();
    return atom;
}

// The window's state as the window manager keeps it in WM_STATE (ICCCM 4.1.3.1): 1 normal,
// 3 iconic; 0 where it keeps none.
quint32 WindowManagerState(xcb_connection_t *AConnection, xcb_window_t AWindow)
{
    const xcb_atom_t atom = WmStateAtom(AConnection);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        AConnection, xcb_get_property(AConnection, 0, AWindow, atom, atom, 0, 1), nullptr);
    quint32 state = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&state, xcb_get_property_value(reply), sizeof(state));
    std::free(reply);
    return state;
}

// Makes the first state in WM_HINTS (ICCCM 4.1.2.4), which the window manager takes when the
// window is next mapped, normal.
void ClearIconicStartHint(xcb_connection_t *AConnection, xcb_window_t AWindow)
{
    constexpr quint32 stateHint = 1u << 1;
    constexpr quint32 normalState = 1;
    constexpr quint32 iconicState = 3;
    constexpr int hintFields = 9;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(AConnection,
                               xcb_get_property(AConnection, 0, AWindow, XCB_ATOM_WM_HINTS,
                                                XCB_ATOM_WM_HINTS, 0, hintFields),
                               nullptr);
    if (reply && reply->format == 32 && reply->value_len == hintFields) {
        quint32 hints[hintFields];
        std::memcpy(hints, xcb_get_property_value(reply), sizeof(hints));
        if ((hints[0] & stateHint) && hints[2] == iconicState) {
            hints[2] = normalState;
            xcb_change_property(AConnection, XCB_PROP_MODE_REPLACE, AWindow, XCB_ATOM_WM_HINTS,
                                XCB_ATOM_WM_HINTS, 32, hintFields, hints);
            xcb_flush(AConnection);
        }
    }
    std::free(reply);
}

} // namespace

// A window's place inside the screen's free area: never taller or wider than it (a large scale
// makes the default sizes too big), nor partly outside it.
static QRect PlaceInArea(QRect APlace, const QRect &AArea, const QSize &AMinimum)
{
    APlace.setSize(APlace.size().boundedTo(AArea.size()).expandedTo(AMinimum));
    APlace.moveLeft(std::clamp(APlace.left(), AArea.left(),
                               std::max(AArea.left(), AArea.right() - APlace.width() + 1)));
    APlace.moveTop(std::clamp(APlace.top(), AArea.top(),
                              std::max(AArea.top(), AArea.bottom() - APlace.height() + 1)));
    return APlace;
}

bool LayeredWindowsAvailable()
{
    if (!LayeredWindows)
        LayeredWindows = CompositorRuns();
    return *LayeredWindows;
}

void SetLayeredWindowsAvailable(bool AValue)
{
    LayeredWindows = AValue;
}

// Read from the normal background: the title ends at 27, its body begins below.
static QColor NormalBackgroundPixel(int AY)
{
    const QImage *normal = SkinManager ? &SkinManager->NormalBackground() : nullptr;
    return normal && normal->width() > 4 && normal->height() > AY ? normal->pixelColor(4, AY)
                                                                  : QColor();
}

QColor SkinWindowSurface()
{
    return NormalBackgroundPixel(40);
}

QColor SkinTitleLine()
{
    return NormalBackgroundPixel(27);
}

void TFormSkin::Load(const TSkinStyleFile &AFile)
{
    *this = TFormSkin();
    TSkinLoader(AFile, QStringLiteral("SkinForm\\Border")).Image("Border.png", Border);
    TSkinLoader buttons(AFile, QStringLiteral("SkinForm\\SysBtns"));
    static const char *const names[4][3] = {
        {"Close_Normal.png", "Close_Hover.png", "Close_Down.png"},
        {"Max_Normal.png", "Max_Hover.png", "Max_Down.png"},
        {"Min_Normal.png", "Min_Hover.png", "Min_Down.png"},
        {"Help_Normal.png", "Help_Hover.png", "Help_Down.png"}};
    for (int button = 0; button < 4; ++button)
        for (int state = 0; state < 3; ++state)
            buttons.Image(names[button][state], Buttons[button][state]);
    buttons.Image("Line.png", Line);
    TSkinLoader(AFile, QStringLiteral("SkinForm\\Title"))
        .Int32("IconOffsetX", IconOffsetX)
        .Int32("IconOffsetY", IconOffsetY)
        .Int32("CaptionOffsetX", CaptionOffsetX)
        .Int32("CaptionOffsetY", CaptionOffsetY)
        .Int32("FontSize", FontSize);
}

// ---- TRyBaseSkinForm --------------------------------------------------------------------

TRyBaseSkinForm::TRyBaseSkinForm(QWidget *AParent)
    : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    FActualMaxBtnVisible = FBorderIcons & biMaximize;
    setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, {}));
    InitFormParams();
    ApplyFormParams();
    if (SkinManager)
        SkinManager->RegisterSkinListener(this);
    FShadowForm.reset(CreateShadowForm(this));
    AlphaHide();
    LoadResources();
    FSkinLoaded = true;
}

TRyBaseSkinForm::~TRyBaseSkinForm()
{
    if (FModalLoop)
        FModalLoop->exit();
    if (SkinManager)
        SkinManager->UnRegisterSkinListener(this);
}

void TRyBaseSkinForm::InitFormParams()
{
    FShowInTaskBar = false;
    FFullWndMove = false;
    FFullScreenWhenMax = false;
    FBorderTopHeight = FBorderLeftWidth = FBorderRightWidth = FBorderBottomHeight = 2;
    FTitleHeight = 25;
}

void TRyBaseSkinForm::ApplyFormParams()
{
    // Without a task-bar button the window is a tool window of the application. The type
    // is replaced as a whole: clearing the tool bits alone would clear the window bit too and
    // make a form with an owner a child of its owner.
    const Qt::WindowFlags type = FShowInTaskBar ? Qt::Window : Qt::Tool;
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | type);
    if (FBorderStyle == bsNone)
        setContentsMargins(0, 0, 0, 0);
    else
        setContentsMargins(FBorderLeftWidth, FBorderTopHeight + FTitleHeight, FBorderRightWidth,
                           FBorderBottomHeight);
}

void TRyBaseSkinForm::SetShowInTaskBar(bool AValue)
{
    if (FShowInTaskBar == AValue)
        return;
    FShowInTaskBar = AValue;
    const bool visible = isVisible();
    ApplyFormParams();
    if (visible)
        show();
}

void TRyBaseSkinForm::MinimizeForm()
{
    if (FShowInTaskBar)
        showMinimized();
    else
        hide();
}

void TRyBaseSkinForm::SetBorderStyle(TFormBorderStyle AValue)
{
    if (FBorderStyle == AValue)
        return;
    FBorderStyle = AValue;
    ApplyFormParams();
    update();
}

void TRyBaseSkinForm::ResetBorderIcons(TBorderIcons AIcons)
{
    FBorderIcons = AIcons;
    FActualMaxBtnVisible = AIcons & biMaximize;
    update();
}

void TRyBaseSkinForm::ResizeClient(const QSize &AClientSize)
{
    resize(AClientSize.width() + FBorderLeftWidth + FBorderRightWidth,
           AClientSize.height() + FBorderTopHeight + FTitleHeight + FBorderBottomHeight);
}

QColor TRyBaseSkinForm::Color() const
{
    if (FColor.isValid())
        return FColor;
    const QColor surface = SkinWindowSurface();
    return surface.isValid() ? surface : palette().color(QPalette::Window);
}

void TRyBaseSkinForm::SetColor(const QColor &AValue)
{
    if (FColor == AValue)
        return;
    FColor = AValue;
    update();
}

int TRyBaseSkinForm::ShadeCount(int AIndex) const
{
    return AIndex >= 0 && AIndex < 4 ? FShadeCount[AIndex] : 0;
}

void TRyBaseSkinForm::EnableTopMost()
{
    if (windowFlags() & Qt::WindowStaysOnTopHint)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible)
        show();
}

void TRyBaseSkinForm::DisableTopMost()
{
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (visible)
        show();
}

void TRyBaseSkinForm::FlashShadow()
{
    if (FShadowForm)
        FShadowForm->FlashShadow();
    FFlashTimer.start(FlashInterval, this);
}

// ---- Modal showing ----------------------------------------------------------------------

int TRyBaseSkinForm::ShowModal()
{
    if (FModalLoop || isVisible())
        throw Exception(QStringLiteral("Cannot make a visible window modal"));
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FModalLoop = &loop;
    const QPointer<TRyBaseSkinForm> alive(this);
    show();
    raise();
    activateWindow();
    // A result set while the form was being shown needs no loop.
    if (FModalResult == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return mrCancel;
    FModalLoop = nullptr;
    if (FModalResult == mrNone)
        FModalResult = mrCancel;
    hide();
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TRyBaseSkinForm::SetModalResult(int AValue)
{
    FModalResult = AValue;
    if (AValue != mrNone && FModalLoop)
        FModalLoop->exit();
}

QImage TRyBaseSkinForm::GetStyleImageByName(const QString &AName) const
{
    return SkinManager ? SkinManager->GetStyleImageByName(AName) : QImage();
}

qint32 TRyBaseSkinForm::GetStyleInt32ByName(const QString &AName, qint32 ADefault) const
{
    return SkinManager ? SkinManager->GetStyleInt32ByName(AName, ADefault) : 0;
}

int TRyBaseSkinForm::HitTestFrame(const QPoint &APoint) const
{
    return FrameHitTest(size(), APoint, FBorderStyle, isMaximized());
}

int TRyBaseSkinForm::FrameHitTest(const QSize &ASize, const QPoint &APoint,
                                  TFormBorderStyle AStyle, bool AMaximized)
{
    if (AMaximized || (AStyle != bsSizeable && AStyle != bsSizeToolWin))
        return htClient;
    const int x = APoint.x(), y = APoint.y(), w = ASize.width(), h = ASize.height();
    const bool left = x >= 0 && x <= CornerSize, right = x >= w - CornerSize && x <= w;
    const bool top = y >= 0 && y <= CornerSize, bottom = y >= h - CornerSize && y <= h;
    if (left && top)
        return htTopLeft;
    if (right && top)
        return htTopRight;
    if (left && bottom)
        return htBottomLeft;
    if (right && bottom)
        return htBottomRight;
    if (x >= 0 && x <= EdgeSize)
        return htLeft;
    if (y >= 0 && y <= EdgeSize)
        return htTop;
    if (x >= w - EdgeSize && x <= w)
        return htRight;
    if (y >= h - EdgeSize && y <= h)
        return htBottom;
    return htClient;
}

Qt::Edges TRyBaseSkinForm::EdgesOfHitTest(int AHitTest)
{
    switch (AHitTest) {
    case htLeft:
        return Qt::LeftEdge;
    case htRight:
        return Qt::RightEdge;
    case htTop:
        return Qt::TopEdge;
    case htBottom:
        return Qt::BottomEdge;
    case htTopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case htTopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case htBottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case htBottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

QRegion TRyBaseSkinForm::FormRegion(const QSize &ASize, bool AMaximized)
{
    QRegion region(0, 0, ASize.width(), ASize.height());
    if (AMaximized || ASize.width() < 2 || ASize.height() < 2)
        return region;
    // Corner ellipses of 3 by 3 pixels take exactly the corner pixel.
    const int r = ASize.width() - 1, b = ASize.height() - 1;
    for (const QPoint &corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)})
        region -= QRegion(corner.x(), corner.y(), 1, 1);
    return region;
}

void TRyBaseSkinForm::DrawBackground(QPainter &, int, int, int, int, int, int)
{
    LogError("DrawBackground", QStringLiteral("Can not call \"TRyBaseSkinForm.DrawBackground\""));
}

void TRyBaseSkinForm::DrawNoneBkgClient(QPainter &, int, int, int, int, int, int) {}

void TRyBaseSkinForm::LogError(const char *AMethod, const QString &AError) const
{
    BaseSkinFormLog.LogText(AError, AMethod);
}

// ---- System buttons ---------------------------------------------------------------------

QRect TRyBaseSkinForm::GetSysBtnsRect() const
{
    const int w = width();
    if (FBorderStyle == bsNone)
        return QRect(QPoint(w, 0), QPoint(w, SysBtnHeight));
    int total = 0;
    if (FBorderIcons & biSystemMenu)
        total += CloseBtnWidth;
    if (FActualMaxBtnVisible)
        total += SysBtnWidth;
    if (FBorderIcons & biMinimize)
        total += SysBtnWidth;
    return QRect(w - total, 0, total, SysBtnHeight);
}

// The rectangle of each shown button, from the right edge: close, maximise, minimise.
static QRect SysBtnRect(int AWidth, int AIndex, TBorderIcons AIcons, bool AMaxVisible)
{
    int right = AWidth;
    const struct {
        bool Shown;
        int Width;
    } buttons[3] = {{bool(AIcons & biSystemMenu), CloseBtnWidth},
                    {AMaxVisible, SysBtnWidth},
                    {bool(AIcons & biMinimize), SysBtnWidth}};
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i].Shown)
            continue;
        if (i == AIndex)
            return QRect(right - buttons[i].Width, 0, buttons[i].Width, SysBtnHeight);
        right -= buttons[i].Width;
    }
    return QRect();
}

QRect TRyBaseSkinForm::SystemButtonRect(int AIndex) const
{
    if (FBorderStyle == bsNone || AIndex < sbiClose || AIndex > sbiMin)
        return QRect();
    return SysBtnRect(width(), AIndex, FBorderIcons, FActualMaxBtnVisible);
}

int TRyBaseSkinForm::HitTestSysBtns(const QPoint &APoint) const
{
    if (FBorderStyle == bsNone)
        return sbiNone;
    for (int index : {sbiClose, sbiMax, sbiMin}) {
        const QRect rect = SysBtnRect(width(), index, FBorderIcons, FActualMaxBtnVisible);
        if (!rect.isNull() && rect.contains(APoint))
            return index;
    }
    return sbiNone;
}

void TRyBaseSkinForm::SysBtnMouseDown(int)
{
    FSysBtnMouseDown = true;
    RedrawSysBtns();
}

void TRyBaseSkinForm::SysBtnMouseLeave(int AIndex)
{
    StartShade(AIndex);
}

void TRyBaseSkinForm::StartShade(int AIndex)
{
    if (AIndex < 0 || AIndex > sbiHelp)
        return;
    FShadeCount[AIndex] = 10;
    if (!FShadeTimer.isActive())
        FShadeTimer.start(ShadeInterval, this);
}

void TRyBaseSkinForm::SysBtnMouseUp(int AIndex)
{
    if (AIndex == sbiNone && !FSysBtnMouseDown)
        return;
    FSysBtnMouseDown = false;
    RedrawSysBtns();
}

void TRyBaseSkinForm::RedrawSysBtns()
{
    update();
}

bool TRyBaseSkinForm::DrawSysBtn(QPainter &APainter, int AIndex, TFormSkin::TButton AButton,
                                 const QRect &ARect, int AShadeCount)
{
    const QImage(&images)[3] = FSkin.Buttons[AButton];
    if (AIndex == FSysBtnIndex) {
        const QImage &image = images[FSysBtnMouseDown ? TFormSkin::ssDown : TFormSkin::ssHover];
        if (image.isNull()) {
            LogError("DrawSysBtns", QStringLiteral("Missing system button image"));
            return false;
        }
        DrawReadableIcon(APainter, ARect, image);
        return true;
    }
    if (images[TFormSkin::ssNormal].isNull() || images[TFormSkin::ssHover].isNull()) {
        LogError("DrawSysBtns", QStringLiteral("Missing system button image"));
        return false;
    }
    // The skin's glyphs are light, for the theme colour's title; on a title they would sink
    // into (a light colour of one's own, the light part of a picture) they take the dark icon
    // tone, as every icon of one tone does.
    DrawReadableIcon(APainter, ARect, images[TFormSkin::ssNormal]);
    if (AShadeCount > 0) {
        APainter.save();
        APainter.setOpacity(AShadeCount * 0.1);
        DrawReadableIcon(APainter, ARect, images[TFormSkin::ssHover]);
        APainter.restore();
    }
    return true;
}

bool TRyBaseSkinForm::DrawSysBtnLine(QPainter &APainter, int AX)
{
    if (FSkin.Line.isNull()) {
        LogError("DrawSysBtns", QStringLiteral("Missing system button separator"));
        return false;
    }
    APainter.drawImage(QRect(AX, 0, 1, FSkin.Line.height()), FSkin.Line);
    return true;
}

void TRyBaseSkinForm::DrawSysBtns(QPainter &APainter, const QRect &)
{
    if (FBorderStyle == bsNone)
        return;
    const TFormSkin::TButton kinds[3] = {TFormSkin::sbClose, TFormSkin::sbMax, TFormSkin::sbMin};
    for (int index : {sbiClose, sbiMax, sbiMin}) {
        const QRect rect = SysBtnRect(width(), index, FBorderIcons, FActualMaxBtnVisible);
        if (!rect.isNull() && !DrawSysBtn(APainter, index, kinds[index], rect, FShadeCount[index]))
            return;
    }
    // The separators stand on the last column of the maximise and minimise buttons.
    for (int index : {sbiMax, sbiMin}) {
        const QRect rect = SysBtnRect(width(), index, FBorderIcons, FActualMaxBtnVisible);
        if (!rect.isNull() && !DrawSysBtnLine(APainter, rect.right()))
            return;
    }
}

// ---- Drawing ----------------------------------------------------------------------------

void TRyBaseSkinForm::DrawCustomBorder(QPainter &APainter, const QRect &, const QRect &AWhole)
{
    if (isMaximized())
        return;
    const QImage &image = FSkin.Border;
    if (image.isNull()) {
        LogError("DrawCustomBorder", QStringLiteral("Missing border image"));
        return;
    }
    // Nine pieces without the middle: 10-pixel corners, 15-pixel edges.
    TSkinHelper::DrawFrame(APainter, image, AWhole, 10, 15);
}

void TRyBaseSkinForm::DrawCustomTitle(QPainter &, const QRect &) {}

void TRyBaseSkinForm::DrawCustomClient(QPainter &, const QRect &, const QRect &) {}

void TRyBaseSkinForm::paintEvent(QPaintEvent *)
{
    if (!FSkinLoaded)
        return;
    const int W = width(), H = height();
    PrepareBackBuffer(FBufferBitmap, this);
    FBufferBitmap.fill(Color());
    {
        QPainter painter(&FBufferBitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        FTitleRect = QRect(QPoint(FBorderLeftWidth, FBorderTopHeight),
                           QPoint(W - FBorderRightWidth, FBorderTopHeight + FTitleHeight));
        const QRect inner(FBorderLeftWidth, FBorderTopHeight,
                          W - FBorderRightWidth - FBorderLeftWidth,
                          H - FBorderBottomHeight - FBorderTopHeight);
        const QRect whole(0, 0, W, H);
        // Each step on its own: a failing one leaves the others drawn.
        BaseSkinFormLog.Guard("DrawCustomClient",
                              [&] { DrawCustomClient(painter, inner, whole); });
        BaseSkinFormLog.Guard("DrawCustomTitle", [&] { DrawCustomTitle(painter, FTitleRect); });
        BaseSkinFormLog.Guard("DrawSysBtns", [&] { DrawSysBtns(painter, GetSysBtnsRect()); });
        BaseSkinFormLog.Guard("DrawCustomBorder",
                              [&] { DrawCustomBorder(painter, inner, whole); });
    }
    QPainter(this).drawImage(0, 0, FBufferBitmap);
}

void TRyBaseSkinForm::CreateRegion(bool ARedraw)
{
    const QRegion region = FormRegion(size(), isMaximized());
    if (mask() != region)
        setMask(region);
    if (ARedraw)
        update();
}

// ---- Transparency -----------------------------------------------------------------------

void TRyBaseSkinForm::AlphaHide()
{
    DoAlphaHide();
    if (!LayeredWindowsAvailable() || FIsAlphaHide)
        return;
    FIsAlphaHide = true;
    setWindowOpacity(0.0);
}

void TRyBaseSkinForm::AlphaShow()
{
    if (FIsAlphaHide)
        FAlphaShowTimer.start(AlphaShowDelay, this);
    else
        DoAlphaShow();
}

void TRyBaseSkinForm::timerEvent(QTimerEvent *AEvent)
{
    const int id = AEvent->timerId();
    if (id == FAlphaShowTimer.timerId()) {
        FAlphaShowTimer.stop();
        if (FIsAlphaHide) {
            FIsAlphaHide = false;
            setWindowOpacity(1.0);
            CreateRegion(true);
        }
        DoAlphaShow();
    } else if (id == FShadeTimer.timerId()) {
        bool running = false;
        for (int &count : FShadeCount) {
            if (count > 0)
                --count;
            running = running || count > 0;
        }
        RedrawSysBtns();
        if (!running)
            FShadeTimer.stop();
    } else if (id == FFlashTimer.timerId()) {
        FFlashTimer.stop();
    } else {
        QWidget::timerEvent(AEvent);
    }
}

// ---- Window events ----------------------------------------------------------------------

void TRyBaseSkinForm::LoadResources()
{
    if (SkinManager)
        FSkin.Load(SkinManager->StyleFile());
}

void TRyBaseSkinForm::ReloadSkin()
{
    FSkinLoaded = false;
    LoadResources();
    FSkinLoaded = true;
}

bool TRyBaseSkinForm::event(QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (type == SkinChangeEventType(WM_CHANGESKINTHEME)) {
        ReloadSkin();
        ChangeSkinTheme();
        TSkinHelper::RepaintAll(this);
        return true;
    }
    if (type == SkinChangeEventType(WM_CHANGESKINCOLOR)) {
        ChangeSkinColor();
        TSkinHelper::RepaintAll(this);
        return true;
    }
    if (type == SkinChangeEventType(WM_CHANGESKINBACKGROUND)) {
        ChangeSkinBackGround();
        TSkinHelper::RepaintAll(this);
        return true;
    }
    if (type == SkinChangeEventType(WM_SKINFORMREPAINT)) {
        update();
        return true;
    }
    if (type == QEvent::ChildAdded) {
        // Children would show the frame's resize cursor: the pointer entering one clears it.
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(AEvent)->child()))
            child->installEventFilter(this);
    }
    return QWidget::event(AEvent);
}

void TRyBaseSkinForm::ApplySizeLimits()
{
    if (minimumHeight() < 100 || minimumWidth() < 200)
        setMinimumSize(qMax(minimumWidth(), 200), qMax(minimumHeight(), 100));
    const QScreen *where = screen();
    if (!where)
        return;
    const int height =
        FFullScreenWhenMax ? where->geometry().height() : where->availableGeometry().height();
    const QSize limit(where->geometry().width() + FBorderLeftWidth + FBorderRightWidth,
                      height + FBorderBottomHeight);
    if (maximumSize() != limit)
        setMaximumSize(limit);
}

void TRyBaseSkinForm::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    ApplySizeLimits();
    CreateRegion(true);
    if (FShadowForm)
        FShadowForm->ResizeWindow();
}

void TRyBaseSkinForm::moveEvent(QMoveEvent *AEvent)
{
    QWidget::moveEvent(AEvent);
    // Moved under a held pointer (maximised by a double click, placed by the window manager),
    // the window starts no move of its own from that press.
    if (FDragMode == dmNone)
        FPendingMove.reset();
    if (FShadowForm)
        FShadowForm->ResizeWindow();
}

void TRyBaseSkinForm::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    if (!AEvent->spontaneous())
        FitIntoWorkArea(this);
    CreateRegion(false);
    if (FShadowForm)
        FShadowForm->show();
    AlphaShow();
}

void TRyBaseSkinForm::hideEvent(QHideEvent *AEvent)
{
    QWidget::hideEvent(AEvent);
    if (FShadowForm)
        FShadowForm->hide();
    AlphaHide();
    // A modal form closed, or hidden by the program (the minimise button of a form without a
    // task-bar button), ends its showing; a minimised one is only out of sight.
    if (!AEvent->spontaneous() && FModalLoop && FModalResult == mrNone)
        SetModalResult(mrCancel);
}

void TRyBaseSkinForm::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::WindowStateChange) {
        // A press that was to move the window no longer stands where it was: the window
        // changed its size and place under the pointer.
        FPendingMove.reset();
        const auto *change = static_cast<QWindowStateChangeEvent *>(AEvent);
        const Qt::WindowStates large = Qt::WindowMaximized | Qt::WindowFullScreen;
        if ((change->oldState() & large) && !(windowState() & (large | Qt::WindowMinimized))
            && screen()) {
            // Back from maximised a window goes where it stood before; should that lie off
            // the screen's free area, it comes back inside it.
            const QRect before = normalGeometry();
            const QRect place = PlaceInArea(before, screen()->availableGeometry(), minimumSize());
            if (before.isValid() && place != before)
                setGeometry(place);
        }
        if (isMinimized()) {
            AlphaHide();
        } else if (isMaximized()) {
            AlphaHide();
            AlphaShow();
        } else {
            AlphaShow();
        }
        CreateRegion(true);
    } else if (AEvent->type() == QEvent::ActivationChange) {
        update();
        if (!isActiveWindow())
            QCoreApplication::postEvent(this, new QEvent(SkinChangeEventType(WM_SKINFORMREPAINT)));
    } else if (AEvent->type() == QEvent::WindowTitleChange
               || AEvent->type() == QEvent::WindowIconChange) {
        // The caption and its icon are drawn by the form, not by a window manager: nothing
        // else would show the new ones before the next resize.
        update(0, 0, width(), FBorderTopHeight + FTitleHeight);
    }
}

bool TRyBaseSkinForm::nativeEvent(const QByteArray &AEventType, void *AMessage, qintptr *AResult)
{
    if (AEventType == "xcb_generic_event_t") {
        const auto *event = static_cast<const xcb_generic_event_t *>(AMessage);
        xcb_connection_t *connection = QtConnection();
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && connection
            && reinterpret_cast<const xcb_property_notify_event_t *>(event)->atom
                   == WmStateAtom(connection))
            FollowWindowManagerState();
    }
    return QWidget::nativeEvent(AEventType, AMessage, AResult);
}

// A window manager may restore a minimised window by itself (a click on its task-bar button).
// Qt does not always learn of it, and never rewrites the first state in WM_HINTS, which the
// manager takes when the window is next mapped: hidden and shown again, the window would come
// back minimised, out of reach. Once the manager shows the window normally, the program's
// idea of it and that hint follow.
void TRyBaseSkinForm::FollowWindowManagerState()
{
    xcb_connection_t *connection = QtConnection();
    if (!connection || !internalWinId())
        return;
    const auto window = xcb_window_t(internalWinId());
    if (WindowManagerState(connection, window) != 1)
        return;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    ClearIconicStartHint(connection, window);
}

void TRyBaseSkinForm::ToggleMaximized()
{
    if (isMinimized())
        return;
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

// ---- Mouse ------------------------------------------------------------------------------

void TRyBaseSkinForm::BeginMove(const QPoint &AGlobal)
{
    // A form hosted inside another window moves that window, never itself inside it.
    QWidget *moved = window();
    if (moved->windowHandle() && moved->windowHandle()->startSystemMove())
        return;
    FDragMode = dmMove;
    FDragStart = AGlobal;
    FDragGeometry = moved->geometry();
}

void TRyBaseSkinForm::BeginResize(Qt::Edges AEdges, const QPointF &AGlobal)
{
    if (windowHandle() && windowHandle()->startSystemResize(AEdges))
        return;
    FDragMode = dmResize;
    FDragEdges = AEdges;
    FDragStart = AGlobal.toPoint();
    FDragGeometry = geometry();
}

void TRyBaseSkinForm::FollowDrag(const QPoint &AGlobal)
{
    const QPoint delta = AGlobal - FDragStart;
    if (FDragMode == dmMove) {
        window()->move(FDragGeometry.topLeft() + delta);
        return;
    }
    QRect rect = FDragGeometry;
    const QSize minimum = minimumSize(), maximum = maximumSize();
    if (FDragEdges & Qt::LeftEdge)
        rect.setLeft(qBound(rect.right() + 1 - maximum.width(), rect.left() + delta.x(),
                            rect.right() + 1 - minimum.width()));
    if (FDragEdges & Qt::RightEdge)
        rect.setWidth(qBound(minimum.width(), rect.width() + delta.x(), maximum.width()));
    if (FDragEdges & Qt::TopEdge)
        rect.setTop(qBound(rect.bottom() + 1 - maximum.height(), rect.top() + delta.y(),
                           rect.bottom() + 1 - minimum.height()));
    if (FDragEdges & Qt::BottomEdge)
        rect.setHeight(qBound(minimum.height(), rect.height() + delta.y(), maximum.height()));
    setGeometry(rect);
}

bool TRyBaseSkinForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::Enter && AWatched->parent() == this)
        unsetCursor();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TRyBaseSkinForm::UpdateCursor(const QPoint &APoint)
{
    switch (HitTestFrame(APoint)) {
    case htLeft:
    case htRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case htTop:
    case htBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case htTopLeft:
    case htBottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case htTopRight:
    case htBottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

void TRyBaseSkinForm::mousePressEvent(QMouseEvent *AEvent)
{
    QWidget::mousePressEvent(AEvent);
    if (AEvent->button() != Qt::LeftButton)
        return;
    const QPoint point = AEvent->position().toPoint();
    // The frame answers first, as the system's hit test does before the client sees a press.
    const Qt::Edges edges = EdgesOfHitTest(HitTestFrame(point));
    if (edges) {
        BeginResize(edges, AEvent->globalPosition());
        return;
    }
    FSysBtnIndex = HitTestSysBtns(point);
    if (FSysBtnIndex != sbiNone)
        SysBtnMouseDown(FSysBtnIndex);
    else if (FFullWndMove || FTitleRect.contains(point))
        // The move starts when the pointer moves, so that a double click still arrives.
        FPendingMove = AEvent->globalPosition().toPoint();
}

void TRyBaseSkinForm::mouseMoveEvent(QMouseEvent *AEvent)
{
    QWidget::mouseMoveEvent(AEvent);
    if (FDragMode != dmNone) {
        FollowDrag(AEvent->globalPosition().toPoint());
        return;
    }
    if (FPendingMove && (AEvent->buttons() & Qt::LeftButton)) {
        if ((AEvent->globalPosition().toPoint() - *FPendingMove).manhattanLength()
            >= QGuiApplication::styleHints()->startDragDistance()) {
            const QPoint start = *FPendingMove;
            FPendingMove.reset();
            BeginMove(start);
            if (FDragMode == dmMove)
                FollowDrag(AEvent->globalPosition().toPoint());
        }
        return;
    }
    const QPoint point = AEvent->position().toPoint();
    UpdateCursor(point);
    const int index = HitTestSysBtns(point);
    if (index == FSysBtnIndex)
        return;
    if (FSysBtnIndex != sbiNone)
        SysBtnMouseLeave(FSysBtnIndex);
    FSysBtnIndex = index;
    RedrawSysBtns();
}

void TRyBaseSkinForm::mouseReleaseEvent(QMouseEvent *AEvent)
{
    QWidget::mouseReleaseEvent(AEvent);
    if (AEvent->button() != Qt::LeftButton)
        return;
    FPendingMove.reset();
    if (FDragMode != dmNone) {
        FDragMode = dmNone;
        return;
    }
    SysBtnMouseUp(FSysBtnIndex);
    // The button under the pointer at release acts, wherever the press began.
    FSysBtnIndex = HitTestSysBtns(AEvent->position().toPoint());
    switch (FSysBtnIndex) {
    case sbiClose:
        close();
        break;
    case sbiMax:
        ToggleMaximized();
        break;
    case sbiMin:
        MinimizeForm();
        break;
    default:
        break;
    }
}

void TRyBaseSkinForm::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    if (AEvent->button() != Qt::LeftButton || FSysBtnIndex != sbiNone) {
        QWidget::mouseDoubleClickEvent(AEvent);
        return;
    }
    if ((FTitleRect.contains(point) || (FFullWndMove && rect().contains(point)))
        && FActualMaxBtnVisible)
        ToggleMaximized();
}

void TRyBaseSkinForm::leaveEvent(QEvent *AEvent)
{
    QWidget::leaveEvent(AEvent);
    if (FSysBtnIndex == sbiNone && !FSysBtnMouseDown)
        return;
    const int index = FSysBtnIndex;
    FSysBtnIndex = sbiNone;
    FSysBtnMouseDown = false;
    SysBtnMouseLeave(index);
    update();
}

void FitIntoWorkArea(QWidget *AWindow)
{
    const QScreen *screen = AWindow->screen();
    if (!screen || AWindow->isMaximized() || AWindow->isFullScreen())
        return;
    const QRect place =
        PlaceInArea(AWindow->geometry(), screen->availableGeometry(), AWindow->minimumSize());
    if (place != AWindow->geometry())
        AWindow->setGeometry(place);
}
