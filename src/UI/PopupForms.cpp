#include "UI/PopupForms.h"

#include "UI/BaseSkinForm.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinDescription.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <exception>

namespace {

// An exception of a step is logged and the caller goes on.
const TLogScope PopupFormsLog{LogUIException, "UI.bpl", "RyUI_PopupForms", ""};

QEvent::Type ManagerEventType(quint32 AMessage)
{
    return QEvent::Type(QEvent::User + int(AMessage));
}

bool IsDark(const QColor &AColor)
{
    return qGray(AColor.rgb()) < 128;
}

TRyPopupFormManager *TheManager = nullptr;

} // namespace

// ---- TPopupSkin -------------------------------------------------------------------------

void TPopupSkin::Load()
{
    *this = TPopupSkin();
    if (SkinManager)
        TSkinLoader(SkinManager->StyleFile(), QStringLiteral("ControlStyle\\PopupMenu"))
            .Image("Selected.png", Selected)
            .Image("Checked.png", Checked)
            .Image("Arrow.png", Arrow);
    // Popups sit over any window: they take the window surface of the theme, lifted a little
    // in a dark theme so that they stand out from what lies below.
    const QColor surface = SkinWindowSurface();
    const bool dark = surface.isValid() && IsDark(surface);
    const TPalette &palette = PaletteFor(dark);
    ListSurface = dark ? surface.lighter(125) : palette.Paper;
    MenuSurface = dark ? surface.lighter(125) : palette.Menu;
    Text = palette.Text;
    DisabledText = palette.TextDisabled;
    Separator = palette.Separator;
}

// ---- TRyBasePopupForm -------------------------------------------------------------------

TRyBasePopupForm::TRyBasePopupForm(QWidget *AOwner)
    : QWidget(AOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setFocusPolicy(Qt::NoFocus);
    SetCanActivate(false);
    PopupFormManager()->Register(this);
}

TRyBasePopupForm::~TRyBasePopupForm()
{
    if (TheManager)
        TheManager->UnRegister(this);
    Q_EMIT PopupClosed();
}

void TRyBasePopupForm::SetCanActivate(bool AValue)
{
    FCanActivate = AValue;
    // Without activation the popup is a window the window manager leaves alone (placed
    // exactly where asked, never activated, above modal dialogs), as tool tips are; one that
    // may take the activation is a tool window.
    const Qt::WindowFlags kind = AValue ? Qt::Tool : Qt::ToolTip | Qt::WindowDoesNotAcceptFocus;
    setWindowFlags(kind | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating, !AValue);
}

bool TRyBasePopupForm::HandlesKey(const QKeyEvent &) const
{
    return false;
}

void TRyBasePopupForm::PopupKeyPress(QKeyEvent *) {}

void TRyBasePopupForm::PopupAt(const QPoint &AGlobal)
{
    move(AGlobal);
    show();
    raise();
    // Every popup shown is watched from the window it shows over: a turn measured from an
    // earlier popup's window would close it at once.
    PopupFormManager()->StartIdleTimer();
}

QPoint TRyBasePopupForm::DropDownPosition(const QRect &AAnchor, const QSize &ASize,
                                          const QRect &AScreen)
{
    QPoint at(AAnchor.x(), AAnchor.y() + AAnchor.height() + 1);
    const int screenRight = AScreen.x() + AScreen.width();
    const int screenBottom = AScreen.y() + AScreen.height();
    if (at.y() + ASize.height() > screenBottom && AAnchor.y() - ASize.height() - 1 >= AScreen.y())
        at.setY(AAnchor.y() - ASize.height() - 1);
    if (at.x() + ASize.width() > screenRight)
        at.setX(std::max(AScreen.x(), screenRight - ASize.width()));
    return at;
}

void TRyBasePopupForm::DropDown(const QRect &AAnchor)
{
    const QScreen *screen = QGuiApplication::screenAt(AAnchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    PopupAt(DropDownPosition(AAnchor, size(), screen->availableGeometry()));
}

// ---- TRySkinPopupForm -------------------------------------------------------------------

TRySkinPopupForm::TRySkinPopupForm(QWidget *AOwner) : TRyBasePopupForm(AOwner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, {}));
    if (SkinManager)
        SkinManager->RegisterSkinListener(this);
    LoadResources();
    AlphaHide();
}

TRySkinPopupForm::~TRySkinPopupForm()
{
    FAlphaShowTimer.stop();
    if (SkinManager)
        SkinManager->UnRegisterSkinListener(this);
}

void TRySkinPopupForm::LoadResources()
{
    PopupFormsLog.Guard("TRySkinPopupForm.LoadResources", [this] {
        FBorderBitmap =
            SkinManager
                ? SkinManager->GetStyleImageByName(QStringLiteral("SkinForm\\Border\\Border.png"))
                : QImage();
        FPopupSkin.Load();
    });
}

QColor TRySkinPopupForm::Color() const
{
    return FColor.isValid() ? FColor : FPopupSkin.ListSurface;
}

void TRySkinPopupForm::SetColor(const QColor &AValue)
{
    if (FColor == AValue)
        return;
    FColor = AValue;
    update();
}

void TRySkinPopupForm::LogError(const char *AMethod, const QString &AError) const
{
    LogUIException(AError, QStringLiteral("UI.bpl"), QStringLiteral("RyUI_PopupForms"),
                   QStringLiteral("%1.%2").arg(QLatin1String(metaObject()->className()),
                                               QLatin1String(AMethod)));
}

void TRySkinPopupForm::DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight,
                                      int ASrcX, int ASrcY)
{
    if (FBufferBitmap.isNull())
        return;
    const qreal ratio = FBufferBitmap.devicePixelRatio();
    APainter.drawImage(QRectF(AX, AY, AWidth, AHeight), FBufferBitmap,
                       QRectF(ASrcX * ratio, ASrcY * ratio, AWidth * ratio, AHeight * ratio));
}

void TRySkinPopupForm::DrawNoneBkgClient(QPainter &, int, int, int, int, int, int) {}

void TRySkinPopupForm::DrawCustomBorder(QPainter &APainter, const QRect &, const QRect &AWhole)
{
    if (isMaximized())
        return;
    if (FBorderBitmap.isNull()) {
        LogError("DrawCustomBorder", QStringLiteral("Missing border image"));
        return;
    }
    TSkinHelper::DrawFrame(APainter, FBorderBitmap, AWhole, 10, 10);
}

void TRySkinPopupForm::DrawCustomClient(QPainter &APainter, const QRect &, const QRect &AWhole)
{
    APainter.fillRect(AWhole, FPopupSkin.ListSurface);
}

void TRySkinPopupForm::paintEvent(QPaintEvent *)
{
    PrepareBackBuffer(FBufferBitmap, this);
    FBufferBitmap.fill(Color());
    {
        QPainter painter(&FBufferBitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect whole = rect();
        const QRect inner = whole.adjusted(2, 2, -2, -2);
        PopupFormsLog.Guard("TRySkinPopupForm.DrawCustomClient",
                            [&] { DrawCustomClient(painter, inner, whole); });
        PopupFormsLog.Guard("TRySkinPopupForm.DrawCustomBorder",
                            [&] { DrawCustomBorder(painter, inner, whole); });
    }
    QPainter(this).drawImage(0, 0, FBufferBitmap);
    CreateRegion(false);
}

void TRySkinPopupForm::CreateRegion(bool ARedraw)
{
    // The skinned windows' shape: a rectangle with its corner pixels cut, plain maximised.
    const QRegion region = TRyBaseSkinForm::FormRegion(size(), isMaximized());
    if (mask() != region)
        setMask(region);
    if (ARedraw)
        update();
}

void TRySkinPopupForm::AlphaHide()
{
    if (LayeredWindowsAvailable() && !FIsAlphaHide) {
        FIsAlphaHide = true;
        setWindowOpacity(0.0);
    }
    DoAlphaHide();
}

void TRySkinPopupForm::AlphaShow()
{
    if (FIsAlphaHide)
        FAlphaShowTimer.start(AlphaShowDelay, this);
    else
        DoAlphaShow();
    PopupFormManager()->StartIdleTimer();
}

void TRySkinPopupForm::timerEvent(QTimerEvent *AEvent)
{
    if (AEvent->timerId() != FAlphaShowTimer.timerId()) {
        TRyBasePopupForm::timerEvent(AEvent);
        return;
    }
    FAlphaShowTimer.stop();
    if (FIsAlphaHide) {
        FIsAlphaHide = false;
        setWindowOpacity(1.0);
        PopupFormsLog.Guard("TRySkinPopupForm.DoAlphaShow", [this] { DoAlphaShow(); });
    }
}

bool TRySkinPopupForm::event(QEvent *AEvent)
{
    if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)
        || AEvent->type() == SkinChangeEventType(WM_CHANGESKINCOLOR)) {
        LoadResources();
        TSkinHelper::RepaintAll(this);
        return true;
    }
    return TRyBasePopupForm::event(AEvent);
}

void TRySkinPopupForm::resizeEvent(QResizeEvent *AEvent)
{
    TRyBasePopupForm::resizeEvent(AEvent);
    CreateRegion(true);
}

void TRySkinPopupForm::showEvent(QShowEvent *AEvent)
{
    TRyBasePopupForm::showEvent(AEvent);
    PopupFormsLog.Guard("TRySkinPopupForm.AlphaShow", [this] { AlphaShow(); });
}

void TRySkinPopupForm::hideEvent(QHideEvent *AEvent)
{
    TRyBasePopupForm::hideEvent(AEvent);
    PopupFormsLog.Guard("TRySkinPopupForm.AlphaHide", [this] { AlphaHide(); });
}

void TRySkinPopupForm::changeEvent(QEvent *AEvent)
{
    TRyBasePopupForm::changeEvent(AEvent);
    if (AEvent->type() != QEvent::WindowStateChange)
        return;
    PopupFormsLog.Guard("TRySkinPopupForm.WindowStateChange", [this] {
        if (isMinimized()) {
            AlphaHide();
        } else if (isMaximized()) {
            AlphaHide();
            AlphaShow();
        } else {
            AlphaShow();
        }
        CreateRegion(true);
    });
}

void FreePopupForm(TRyBasePopupForm *APopup)
{
    if (!APopup)
        return;
    APopup->hide();
    PopupFormsLog.Guard("FreePopupForm", [APopup] { APopup->WillClose(); });
    if (APopup->CanDestroy())
        delete APopup;
    else
        APopup->deleteLater();
}

// ---- TRyPopupFormManager ----------------------------------------------------------------

TRyPopupFormManager *PopupFormManager()
{
    if (!TheManager) {
        TheManager = new TRyPopupFormManager;
        // Freed with the application, after which the popups are gone too.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [] {
                delete TheManager;
                TheManager = nullptr;
            });
    }
    return TheManager;
}

TRyPopupFormManager::TRyPopupFormManager()
{
    // The application-wide filter stands in for a mouse hook of the UI thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TRyPopupFormManager::~TRyPopupFormManager()
{
    FIdleTimer.stop();
    // Once the application is gone its windows may no longer be freed: what is left stays.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
        ClosePopupForms();
    }
}

void TRyPopupFormManager::Register(TRyBasePopupForm *APopup)
{
    if (!FPopupForms.contains(APopup))
        FPopupForms.append(APopup);
}

void TRyPopupFormManager::UnRegister(TRyBasePopupForm *APopup)
{
    FPopupForms.removeAll(APopup);
}

void TRyPopupFormManager::StartIdleTimer()
{
    ++FShownCount;
    FLastForegroundWindow = QApplication::activeWindow();
    FOpenedFrom = FInputWindow;
    if (!FIdleTimer.isActive())
        FIdleTimer.start(IdleInterval, this);
}

void TRyPopupFormManager::StopIdleTimer()
{
    FIdleTimer.stop();
}

void TRyPopupFormManager::HidePopupForms()
{
    PopupFormsLog.Guard("TRyPopupFormManager.HidePopupForms", [this] {
        const QList<QPointer<TRyBasePopupForm>> popups(FPopupForms.cbegin(), FPopupForms.cend());
        for (auto it = popups.crbegin(); it != popups.crend(); ++it)
            if (*it)
                (*it)->hide();
    });
}

void TRyPopupFormManager::ClosePopupForms()
{
    StopIdleTimer();
    // Freeing a popup frees the popups it owns: each is looked at only while it lives.
    const QList<QPointer<TRyBasePopupForm>> popups(FPopupForms.cbegin(), FPopupForms.cend());
    for (auto it = popups.crbegin(); it != popups.crend(); ++it) {
        TRyBasePopupForm *popup = *it;
        if (!popup || !popup->CanDestroy())
            continue;
        PopupFormsLog.Guard("TRyPopupFormManager.ClosePopupForms", [popup] {
            popup->WillClose();
            delete popup;
        });
    }
}

namespace {

// The close asked for, with the count of popups shown by then: a popup shown after the ask is
// not the one it was meant for.
class TClosePopupsEvent : public QEvent {
public:
    TClosePopupsEvent(QEvent::Type AType, quint64 AShownCount)
        : QEvent(AType), ShownCount(AShownCount)
    {
    }
    const quint64 ShownCount;
};

} // namespace

void TRyPopupFormManager::PostClosePopupForms()
{
    QCoreApplication::postEvent(
        this, new TClosePopupsEvent(ManagerEventType(WM_CLOSEPOPUPFORMS), FShownCount));
}

bool TRyPopupFormManager::MouseOnPopupForms(const QPoint &AGlobal) const
{
    for (const TRyBasePopupForm *popup : FPopupForms)
        if (popup->isVisible() && popup->frameGeometry().contains(AGlobal))
            return true;
    return false;
}

bool TRyPopupFormManager::FindFocusedControl() const
{
    const QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return false;
    for (const TRyBasePopupForm *popup : FPopupForms)
        if (popup == focused || popup->isAncestorOf(focused))
            return true;
    return false;
}

void TRyPopupFormManager::OnIdleTimer()
{
    PopupFormsLog.Guard("TRyPopupFormManager.OnIdleTimer", [this] {
        // Hidden popups wait to be freed: nothing shows that a turn to another window closes.
        if (std::none_of(FPopupForms.cbegin(), FPopupForms.cend(),
                         [](const TRyBasePopupForm *APopup) { return APopup->isVisible(); }))
            return;
        if (MouseOnPopupForms(QCursor::pos()))
            return;
        if (FindFocusedControl()) {
            FLastForegroundWindow = nullptr;
            return;
        }
        // A popup that may take the activation (the tray icon's menu) taking it is no turn
        // to another window.
        QWidget *foreground = QApplication::activeWindow();
        if (foreground == FLastForegroundWindow
            || (foreground && FPopupForms.contains(qobject_cast<TRyBasePopupForm *>(foreground))))
            return;
        FLastForegroundWindow = foreground;
        // The window the popup was opened from taking the activation after the press that
        // opened it (a window manager's focus coming late, the window's own activation once
        // shown) is no turn away from it.
        if (foreground && foreground == FOpenedFrom)
            return;
        HidePopupForms();
        PostClosePopupForms();
    });
}

TRyBasePopupForm *TRyPopupFormManager::KeyboardPopup() const
{
    for (auto it = FPopupForms.crbegin(); it != FPopupForms.crend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

bool TRyPopupFormManager::event(QEvent *AEvent)
{
    if (AEvent->type() == ManagerEventType(WM_HIDEPOPUPFORMS)) {
        HidePopupForms();
        return true;
    }
    if (AEvent->type() == ManagerEventType(WM_CLOSEPOPUPFORMS)) {
        if (static_cast<TClosePopupsEvent *>(AEvent)->ShownCount == FShownCount)
            ClosePopupForms();
        return true;
    }
    return QObject::event(AEvent);
}

void TRyPopupFormManager::timerEvent(QTimerEvent *AEvent)
{
    if (AEvent->timerId() == FIdleTimer.timerId())
        OnIdleTimer();
    else
        QObject::timerEvent(AEvent);
}

bool TRyPopupFormManager::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        if (AWatched->isWidgetType()) {
            QWidget *window = static_cast<QWidget *>(AWatched)->window();
            if (!qobject_cast<TRyBasePopupForm *>(window))
                FInputWindow = window;
        }
        break;
    default:
        break;
    }
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: {
        if (FPopupForms.isEmpty() || !AWatched->isWidgetType())
            break;
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        const Qt::MouseButton button = mouse->button();
        if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
            break;
        // Before the press reaches its window, so that it acts on what lies below.
        if (!MouseOnPopupForms(mouse->globalPosition().toPoint()))
            PopupFormsLog.Guard("TRyPopupFormManager.OnPopupMenuMouseHook",
                                [this] { ClosePopupForms(); });
        break;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        TRyBasePopupForm *popup = FPopupForms.isEmpty() ? nullptr : KeyboardPopup();
        if (!popup || !AWatched->isWidgetType())
            break;
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if (key->key() == Qt::Key_Escape && !popup->HandlesKey(*key)) {
            // Esc closes the popups first, as a press outside them does, before it reaches
            // the window below (which might close itself on it).
            key->accept();
            if (AEvent->type() == QEvent::KeyPress)
                PopupFormsLog.Guard("TRyPopupFormManager.Escape", [this] { ClosePopupForms(); });
            return true;
        }
        if (!popup->HandlesKey(*key))
            break;
        if (AEvent->type() == QEvent::ShortcutOverride) {
            // The key goes to the popup, not to a shortcut of the window below.
            key->accept();
            return true;
        }
        PopupFormsLog.Guard("TRyPopupFormManager.KeyPress",
                            [popup, key] { popup->PopupKeyPress(key); });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(AWatched, AEvent);
}
