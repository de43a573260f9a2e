#include "chatwindows/SnapScreenFrm.h"

#include "UI/Button.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/AppPaths.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUuid>

#include <cmath>

namespace {

const TLogScope kLog("SnapScreenFrm", "TfrmSnapScreen");

TfrmSnapScreen *FRunning = nullptr;

// The tool's own colours (the selection's blue, the annotations' red, the shade), the same in
// every style: the light palette holds them.
const TPalette &Marks()
{
    return PaletteFor(false);
}

constexpr int PenWidth = 3;
constexpr int TextPixels = 16;

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TfrmSnapScreen", AText);
}

// A 16-pixel icon of the tool bar, drawn in the icon colour with the design sheet's stroke.
QImage ToolIcon(const std::function<void(QPainter &)> &ADraw)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CurrentPalette().Icon, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    ADraw(painter);
    return image;
}

} // namespace

TfrmSnapScreen::TScreenGrabber &TfrmSnapScreen::ScreenGrabber()
{
    static TScreenGrabber grabber = [] {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0).toImage() : QImage();
    };
    return grabber;
}

TfrmSnapScreen::TChooseSaveFile &TfrmSnapScreen::ChooseSaveFile()
{
    static TChooseSaveFile choose = [](QWidget *AParent, const QString &AProposed) {
        return QFileDialog::getSaveFileName(AParent, QString(), AProposed,
                                            QStringLiteral("*.jpg"));
    };
    return choose;
}

QString TfrmSnapScreen::SnapshotFolder()
{
    QString root;
    if (GlobalClient && GlobalClient->CurrentUser()
        && !GlobalClient->CurrentUser()->GetUserPath().isEmpty())
        root = GlobalClient->CurrentUser()->GetUserPath();
    else
        root = AppPaths::Temp();
    return QDir(root).filePath(QStringLiteral("Snapshots"));
}

TfrmSnapScreen::TfrmSnapScreen(QWidget *AParent) : QDialog(AParent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAccessibleName(Tr("屏幕截图"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 800, 600));
    CreateToolBar();
    GetScreenBitmap();
    ChangeZoomSize(100, false);
}

TfrmSnapScreen::~TfrmSnapScreen()
{
    if (FRunning == this)
        FRunning = nullptr;
}

void TfrmSnapScreen::CreateToolBar()
{
    pnlTool = new TRyPanel(this);
    pnlTool->setObjectName(QStringLiteral("pnlTool"));
    pnlTool->resize(ToolBarWidth, ToolBarHeight);
    pnlTool->hide();
    pnlTool->installEventFilter(this);
    pnlTool->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.fillRect(ARect.adjusted(2, 2, -2, -2), Marks().SnapTools);
        APainter.setPen(Marks().SnapFrame);
        APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
    });
    const auto button = [this](int ALeft, const QString &AHint, const QImage &AIcon) {
        auto *b = new TRySpeedButton(pnlTool);
        b->setGeometry(ALeft, 3, 24, 22);
        b->setToolTip(AHint);
        b->setAccessibleName(AHint);
        b->SetIcon(AIcon);
        return b;
    };
    btnDefault =
        button(6, Tr("选择"), ToolIcon([](QPainter &p) {
                   p.drawPolygon(QPolygonF(
                       {{4, 2}, {4, 13}, {7, 10}, {10, 14}, {11.5, 13}, {8.5, 9}, {12, 9}}));
               }));
    btnRectangle =
        button(32, Tr("矩形"), ToolIcon([](QPainter &p) { p.drawRect(QRectF(2.5, 3.5, 11, 9)); }));
    btnEllipse =
        button(59, Tr("椭圆"), ToolIcon([](QPainter &p) { p.drawEllipse(QRectF(2, 3, 12, 10)); }));
    btnArrow = button(86, Tr("箭头"), ToolIcon([](QPainter &p) {
                          p.drawLine(QPointF(3, 13), QPointF(13, 3));
                          p.drawPolyline(QPolygonF({{7, 3}, {13, 3}, {13, 9}}));
                      }));
    btnBrush = button(113, Tr("画笔"), ToolIcon([](QPainter &p) {
                          QPainterPath path(QPointF(2, 12));
                          path.cubicTo(5, 4, 8, 16, 14, 4);
                          p.drawPath(path);
                      }));
    btnText = button(140, Tr("文字"), ToolIcon([](QPainter &p) {
                         p.drawLine(QPointF(3, 3), QPointF(13, 3));
                         p.drawLine(QPointF(8, 3), QPointF(8, 14));
                     }));
    btnUndo = button(167, Tr("撤销"), ToolIcon([](QPainter &p) {
                         QPainterPath path(QPointF(4, 6));
                         path.cubicTo(8, 2, 15, 5, 12, 12);
                         p.drawPath(path);
                         p.drawPolyline(QPolygonF({{4, 2}, {4, 6}, {8, 6}}));
                     }));
    btnSaveAs = button(195, Tr("另存为"), ToolIcon([](QPainter &p) {
                           p.drawRect(QRectF(2.5, 2.5, 11, 11));
                           p.drawRect(QRectF(5, 2.5, 6, 4));
                       }));
    for (TRySpeedButton *b : {btnDefault, btnRectangle, btnEllipse, btnArrow, btnBrush, btnText})
        b->SetHoldDown(true);
    btnDefault->SetDown(true);
    btnCancel = new TRyBitBtn(pnlTool);
    btnCancel->setGeometry(221, 3, 50, 22);
    btnCancel->SetCaption(Tr("取消"));
    btnOK = new TRyBitBtn(pnlTool);
    btnOK->setGeometry(276, 3, 50, 22);
    btnOK->SetCaption(Tr("完成"));

    connect(btnDefault, &TRyBaseButton::clicked, this,
            [this] { ChangeToolButtonState(tbsDefault); });
    connect(btnText, &TRyBaseButton::clicked, this, [this] { ChangeToolButtonState(tbsText); });
    const std::pair<TRySpeedButton *, TToolButtonState> toggles[] = {{btnRectangle, tbsRectangle},
                                                                     {btnEllipse, tbsEllipse},
                                                                     {btnArrow, tbsArrow},
                                                                     {btnBrush, tbsBrush}};
    for (const auto &[b, state] : toggles) {
        connect(b, &TRyBaseButton::clicked, this,
                [this, b = b, state = state] { ToolButtonClicked(b, state); });
    }
    connect(btnUndo, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnUndoClick", [&] { btnUndoClick(); }); });
    connect(btnSaveAs, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnSaveAsClick", [&] { btnSaveAsClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { reject(); });
    connect(btnOK, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnOKClick", [&] { btnOKClick(); }); });
}

void TfrmSnapScreen::GetScreenBitmap()
{
    kLog.Guard("GetScreenBitmap", [&] {
        QImage image = ScreenGrabber() ? ScreenGrabber()() : QImage();
        if (image.isNull())
            return;
        // The picture holds the screen's own pixels, and covers the window: on a screen
        // scaled by 2 it has twice the window's width. Drawn at the window's size it shows
        // every pixel once, and the selection cuts the same pixels out of it.
        FScreenBitmap = image.convertToFormat(QImage::Format_RGB32);
        FScreenBitmap.setDevicePixelRatio(width() > 0 ? qreal(image.width()) / width() : 1.0);
        FHasGetScreenBitmap = true;
    });
}

void TfrmSnapScreen::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    raise();
    activateWindow();
    setCursor(Qt::CrossCursor);
}

// ---- geometry ---------------------------------------------------------------------------

int TfrmSnapScreen::HitSelectRectIndex(const TSelectRect &ASelect, QPoint APoint)
{
    const int X = ASelect.X, Y = ASelect.Y, R = ASelect.Right(), B = ASelect.Bottom();
    const int mx = X + (ASelect.Width - 6) / 2;
    const int my = Y + (ASelect.Height - 6) / 2;
    // Left and top included, right and bottom excluded; the first area that holds the point.
    const int areas[9][4] = {
        {X - 5, Y - 5, X + 1, Y + 1}, {mx, Y - 5, mx + 6, Y + 1}, {R, Y - 5, R + 6, Y + 1},
        {R, my, R + 6, my + 6},       {R, B, R + 6, B + 6},       {mx, B, mx + 6, B + 6},
        {X - 5, B, X + 1, B + 6},     {X - 5, my, X + 1, my + 6}, {X, Y, R, B},
    };
    for (int i = 0; i < 9; ++i) {
        const int *a = areas[i];
        if (APoint.x() >= a[0] && APoint.x() < a[2] && APoint.y() >= a[1] && APoint.y() < a[3])
            return i + 1;
    }
    return 0;
}

QPoint TfrmSnapScreen::ToolBarPlace(const TSelectRect &ASelect, QSize AScreen)
{
    const int left = std::clamp(ASelect.X, 0, std::max(0, AScreen.width() - ToolBarWidth));
    const int B = ASelect.Bottom();
    const int top =
        B < AScreen.height() - ToolBarHeight - 6 ? B + 6 : ASelect.Y - ToolBarHeight - 6;
    return QPoint(left, top);
}

std::array<QPoint, 2> TfrmSnapScreen::ArrowHead(QPoint AFrom, QPoint ATo)
{
    const double dx = AFrom.x() - ATo.x(), dy = AFrom.y() - ATo.y();
    const double L = std::sqrt(dx * dx + dy * dy);
    if (L <= 0)
        return {ATo, ATo};
    const auto at = [&](double AX, double AY) {
        return QPoint(int(std::lround(ATo.x() + AX)), int(std::lround(ATo.y() + AY)));
    };
    return {at(10 * (dx + dy / 2) / L, 10 * (dy - dx / 2) / L),
            at(10 * (dx - dy / 2) / L, 10 * (dy + dx / 2) / L)};
}

TfrmSnapScreen::TSelectRect TfrmSnapScreen::DragHandle(const TSelectRect &ASelect, int AHandle,
                                                       int ADx, int ADy)
{
    TSelectRect r = ASelect;
    if (AHandle == srmtClient) {
        r.X += ADx;
        r.Y += ADy;
        return r;
    }
    const bool left = AHandle == srmtLeftTop || AHandle == srmtLeftBottom || AHandle == srmtLeft;
    const bool top = AHandle == srmtLeftTop || AHandle == srmtTop || AHandle == srmtRightTop;
    const bool right =
        AHandle == srmtRightTop || AHandle == srmtRight || AHandle == srmtRightBottom;
    const bool bottom =
        AHandle == srmtRightBottom || AHandle == srmtBottom || AHandle == srmtLeftBottom;
    if (left && r.X + ADx <= ASelect.Right() - 6) {
        r.X = ASelect.X + ADx;
        r.Width = ASelect.Width - ADx;
    }
    if (top && r.Y + ADy <= ASelect.Bottom() - 6) {
        r.Y = ASelect.Y + ADy;
        r.Height = ASelect.Height - ADy;
    }
    if (right && ASelect.Width + ADx > 5)
        r.Width = ASelect.Width + ADx;
    if (bottom && ASelect.Height + ADy > 5)
        r.Height = ASelect.Height + ADy;
    return r;
}

int TfrmSnapScreen::HitTest(QPoint APoint)
{
    if (!FHasGetSelectRect || FFirstSelectRectMouseDown)
        return 0;
    if (FToolButtonState != tbsDefault) {
        setCursor(Qt::CrossCursor);
        return 0;
    }
    static const Qt::CursorShape cursors[10] = {
        Qt::ArrowCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
        Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
        Qt::SizeHorCursor, Qt::SizeAllCursor};
    const int hit = HitSelectRectIndex(FSelectRect, APoint);
    if (hit > 0)
        setCursor(cursors[hit]);
    else if (pnlTool->isVisible() && pnlTool->geometry().contains(APoint))
        setCursor(Qt::ArrowCursor);
    else
        setCursor(FUnSelectRectMouseDown ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    return hit;
}

void TfrmSnapScreen::PlaceToolBar()
{
    const QPoint place = ToolBarPlace(FSelectRect, size());
    if (pnlTool->pos() != place)
        pnlTool->move(place);
}

void TfrmSnapScreen::ChangeZoomSize(int APercent, bool ARepaint)
{
    FZoomSize = APercent;
    const QSize picture = FScreenBitmap.deviceIndependentSize().toSize();
    FZoomWidth = picture.width() * APercent / 100;
    FZoomHeight = picture.height() * APercent / 100;
    FZoomX = (width() - FZoomWidth) / 2;
    FZoomY = (height() - FZoomHeight) / 2;
    if (ARepaint)
        update();
}

void TfrmSnapScreen::ChangeToolButtonState(TToolButtonState AState)
{
    FToolButtonState = AState;
    const std::pair<TRySpeedButton *, TToolButtonState> buttons[] = {
        {btnDefault, tbsDefault}, {btnRectangle, tbsRectangle}, {btnEllipse, tbsEllipse},
        {btnArrow, tbsArrow},     {btnBrush, tbsBrush},         {btnText, tbsText}};
    for (const auto &[b, state] : buttons)
        b->SetDown(state == AState);
}

void TfrmSnapScreen::ToolButtonClicked(TRySpeedButton *AButton, TToolButtonState AState)
{
    // A toggle: pressing the chosen tool's button again returns to the selection tool.
    ChangeToolButtonState(AButton->Down() ? AState : tbsDefault);
}

// ---- the mouse --------------------------------------------------------------------------

void TfrmSnapScreen::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    // A press on the tool bar that its buttons pass on is no press on the picture.
    if (AEvent->button() != Qt::LeftButton || OverToolBar(p))
        return;
    CloseAllTextEdits();
    if (!FHasGetSelectRect) {
        if (!FFirstSelectRectMouseDown) {
            FFirstSelectRectMouseDown = true;
            FFirstPoint1 = FFirstPoint2 = p;
        }
    } else if (FToolButtonState != tbsDefault) {
        FToolButton_MouseDown = true;
        FToolPoint1 = FToolPoint2 = p;
        FToolButton_PointList.clear();
    } else {
        const int hit = HitTest(p);
        if (hit == 0) {
            FSelectRectMove = srmtNone;
            if (!FUnSelectRectMouseDown) {
                FUnSelectRectMouseDown = true;
                FUnSelectRectOld = p;
                HitTest(p);
            }
        } else if (FSelectRectMove == srmtNone) {
            FSelectRectMove = TSelectRectMoveType(hit);
            FSelectRectMoveOld = p;
        }
    }
}

void TfrmSnapScreen::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    if (FFirstSelectRectMouseDown) {
        if (p == FFirstPoint2)
            return;
        FFirstPoint2 = p;
        FSelectRect = {std::min(FFirstPoint1.x(), p.x()), std::min(FFirstPoint1.y(), p.y()),
                       std::abs(p.x() - FFirstPoint1.x()), std::abs(p.y() - FFirstPoint1.y())};
        if (FSelectRect.Width > 5 && FSelectRect.Height > 5)
            FHasGetSelectRect = true;
        update();
    } else if (FToolButton_MouseDown) {
        FToolPoint2 = p;
        FToolButton_PointList.append(p);
        update();
    } else if (FSelectRectMove != srmtNone) {
        const QPoint d = p - FSelectRectMoveOld;
        FSelectRect = DragHandle(FSelectRect, FSelectRectMove, d.x(), d.y());
        FSelectRectMoveOld = p;
        // The bar follows the selection at once, not only at the next paint.
        if (pnlTool->isVisible())
            PlaceToolBar();
        update();
    } else {
        HitTest(p);
    }
    if (FUnSelectRectMouseDown) {
        const QPoint d = p - FUnSelectRectOld;
        FZoomX += d.x();
        FZoomY += d.y();
        FUnSelectRectOld = p;
        update();
    }
}

void TfrmSnapScreen::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    const bool dragging = FFirstSelectRectMouseDown || FToolButton_MouseDown
                          || FSelectRectMove != srmtNone || FUnSelectRectMouseDown;
    if (!dragging && OverToolBar(p))
        return;
    FFirstSelectRectMouseDown = false;
    FFirstPoint1 = FFirstPoint2 = QPoint();
    if (FToolButton_MouseDown) {
        FToolButton_MouseDown = false;
        FToolPoint2 = p;
        AddToolGraphicItem();
        FToolButton_PointList.clear();
    }
    FSelectRectMove = srmtNone;
    FUnSelectRectMouseDown = false;
    HitTest(p);
    if (FHasGetSelectRect && !pnlTool->isVisible()) {
        PlaceToolBar();
        pnlTool->show();
    }
    update();
    if (AEvent->button() == Qt::RightButton)
        reject();
}

bool TfrmSnapScreen::OverToolBar(QPoint APoint) const
{
    return pnlTool->isVisible() && pnlTool->geometry().contains(APoint);
}

void TfrmSnapScreen::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton || OverToolBar(AEvent->position().toPoint()))
        return;
    CloseAllTextEdits();
    kLog.Guard("FormDblClick", [&] { btnOKClick(); });
}

void TfrmSnapScreen::wheelEvent(QWheelEvent *AEvent)
{
    const int delta = AEvent->angleDelta().y();
    if (delta < 0 && FZoomSize < 300)
        ChangeZoomSize(std::min(300, FZoomSize + 10), true);
    else if (delta > 0 && FZoomSize > 10)
        ChangeZoomSize(std::max(10, FZoomSize - 10), true);
}

void TfrmSnapScreen::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape)
        reject();
    else if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
             && FHasGetSelectRect)
        btnOKClick();
}

bool TfrmSnapScreen::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == pnlTool && AEvent->type() == QEvent::Enter)
        setCursor(Qt::ArrowCursor);
    if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        for (auto &item : FToolGraphicList) {
            if (item->Text_Edit == AWatched && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                CloseEdit(*item);
                return true;
            }
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

// ---- annotations ------------------------------------------------------------------------

void TfrmSnapScreen::AddToolGraphicItem()
{
    static const TToolGraphicType types[] = {tgtRectangle, tgtRectangle, tgtEllipse,
                                             tgtArrow,     tgtBrush,     tgtText};
    if (FToolButtonState == tbsDefault)
        return;
    auto item = std::make_unique<TToolGraphicItem>();
    item->GraphicType = types[FToolButtonState];
    item->P1 = FToolPoint1;
    item->P2 = FToolPoint2;
    item->PointList = FToolButton_PointList;
    item->GraphicRect = QRect(QPoint(std::min(FToolPoint1.x(), FToolPoint2.x()),
                                     std::min(FToolPoint1.y(), FToolPoint2.y())),
                              QPoint(std::max(FToolPoint1.x(), FToolPoint2.x()),
                                     std::max(FToolPoint1.y(), FToolPoint2.y())));
    TToolGraphicItem &added = *item;
    FToolGraphicList.push_back(std::move(item));
    if (added.GraphicType == tgtText) {
        CreateEdit(added);
        // Each text needs the text button again.
        ChangeToolButtonState(tbsDefault);
    }
}

void TfrmSnapScreen::CreateEdit(TToolGraphicItem &AItem)
{
    auto *edit = new QLineEdit(this);
    edit->setGeometry(AItem.P1.x(), AItem.P1.y(), 200, 24);
    edit->setFrame(false);
    QFont font = TSkinHelper::MakeFont(UIFontName, TextPixels, 0);
    edit->setFont(font);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, Marks().SnapPen);
    // No field of its own over the picture: the text is typed where it will stand.
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
    edit->setAccessibleName(Tr("文字"));
    edit->installEventFilter(this);
    edit->show();
    edit->setFocus();
    AItem.Text_Edit = edit;
}

void TfrmSnapScreen::CloseEdit(TToolGraphicItem &AItem)
{
    if (AItem.Text_Completed || !AItem.Text_Edit)
        return;
    AItem.Text_Completed = true;
    AItem.Text = AItem.Text_Edit->text().trimmed();
    AItem.Text_Edit->hide();
    update();
}

void TfrmSnapScreen::CloseAllTextEdits()
{
    for (auto &item : FToolGraphicList)
        if (item->GraphicType == tgtText)
            CloseEdit(*item);
}

void TfrmSnapScreen::btnUndoClick()
{
    if (FToolGraphicList.empty())
        return;
    if (QLineEdit *edit = FToolGraphicList.back()->Text_Edit)
        edit->deleteLater();
    FToolGraphicList.pop_back();
    update();
}

void TfrmSnapScreen::DrawToolGraphics(QPainter &APainter) const
{
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(QPen(Marks().SnapPen, PenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    APainter.setBrush(Qt::NoBrush);
    const auto draw = [&](const TToolGraphicItem &AItem) {
        const QRect &r = AItem.GraphicRect;
        switch (AItem.GraphicType) {
        case tgtRectangle:
            APainter.drawRect(
                QRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top()));
            break;
        case tgtEllipse:
            APainter.drawEllipse(
                QRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top()));
            break;
        case tgtArrow: {
            APainter.drawLine(AItem.P1, AItem.P2);
            const std::array<QPoint, 2> head = ArrowHead(AItem.P1, AItem.P2);
            if (head[0] != AItem.P2) {
                APainter.drawLine(AItem.P2, head[0]);
                APainter.drawLine(AItem.P2, head[1]);
            }
            break;
        }
        case tgtBrush: {
            QPolygon line;
            line << AItem.P1;
            for (const QPoint &p : AItem.PointList)
                line << p;
            APainter.drawPolyline(line);
            break;
        }
        case tgtText:
            if (!AItem.Text.isEmpty()) {
                APainter.setFont(TSkinHelper::MakeFont(UIFontName, TextPixels, 0));
                APainter.drawText(QRect(AItem.P1, QSize(2000, TextPixels + 8)),
                                  Qt::AlignLeft | Qt::AlignTop, AItem.Text);
            }
            break;
        }
    };
    if (FToolButton_MouseDown && FToolButtonState != tbsText && FToolButtonState != tbsDefault) {
        static const TToolGraphicType types[] = {tgtRectangle, tgtRectangle, tgtEllipse,
                                                 tgtArrow,     tgtBrush,     tgtText};
        TToolGraphicItem dragged;
        dragged.GraphicType = types[FToolButtonState];
        dragged.P1 = FToolPoint1;
        dragged.P2 = FToolPoint2;
        dragged.PointList = FToolButton_PointList;
        dragged.GraphicRect = QRect(QPoint(std::min(FToolPoint1.x(), FToolPoint2.x()),
                                           std::min(FToolPoint1.y(), FToolPoint2.y())),
                                    QPoint(std::max(FToolPoint1.x(), FToolPoint2.x()),
                                           std::max(FToolPoint1.y(), FToolPoint2.y())));
        draw(dragged);
    }
    for (const auto &item : FToolGraphicList)
        draw(*item);
    APainter.restore();
}

void TfrmSnapScreen::DrawBorder(QPainter &APainter) const
{
    const TSelectRect &s = FSelectRect;
    APainter.setPen(QPen(Marks().SnapFrame, 1));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(s.X, s.Y, s.Width, s.Height);
    const int mx = s.X + (s.Width - 6) / 2, my = s.Y + (s.Height - 6) / 2;
    const QPoint handles[] = {{s.X - 5, s.Y - 5},    {s.Right(), s.Y - 5},   {s.X - 5, my},
                              {mx, s.Y - 5},         {s.Right(), my},        {mx, s.Bottom()},
                              {s.X - 5, s.Bottom()}, {s.Right(), s.Bottom()}};
    for (const QPoint &h : handles)
        APainter.fillRect(QRect(h, QSize(6, 6)), Marks().SnapFrame);
}

void TfrmSnapScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Marks().SnapBlank);
    if (!FHasGetScreenBitmap)
        return;
    painter.drawImage(QRect(FZoomX, FZoomY, FZoomWidth, FZoomHeight), FScreenBitmap);
    if (!FHasGetSelectRect) {
        painter.fillRect(rect(), Marks().SnapShade);
        return;
    }
    DrawToolGraphics(painter);
    const TSelectRect &s = FSelectRect;
    const int cw = width(), ch = height(), R = s.Right(), B = s.Bottom();
    const QRect shades[] = {{0, 0, s.X, s.Y},           {s.X, 0, s.Width, s.Y},
                            {R, 0, cw - R, s.Y},        {0, s.Y, s.X, s.Height},
                            {R, s.Y, cw - R, s.Height}, {0, B, s.X, ch - B},
                            {s.X, B, s.Width, ch - B},  {R, B, cw - R, ch - B}};
    for (const QRect &shade : shades)
        if (shade.width() > 0 && shade.height() > 0)
            painter.fillRect(shade, Marks().SnapShade);
    DrawBorder(painter);
    if (pnlTool->isVisible())
        PlaceToolBar();
}

// ---- the result -------------------------------------------------------------------------

QImage TfrmSnapScreen::SelectionImage() const
{
    // The selection is cut at the captured picture's own pixels: on a screen scaled by 2 a
    // selection of 250 x 150 in the window is 500 x 300 pixels of the screen. What lies
    // outside the zoomed or panned picture comes out white.
    const TSelectRect &s = FSelectRect;
    const qreal ratio = FHasGetScreenBitmap ? FScreenBitmap.devicePixelRatio() : 1.0;
    QImage part(std::max(1, int(std::lround(s.Width * ratio))),
                std::max(1, int(std::lround(s.Height * ratio))), QImage::Format_RGB32);
    part.setDevicePixelRatio(ratio);
    part.fill(Marks().SnapBlank);
    {
        QPainter painter(&part);
        painter.translate(-s.X, -s.Y);
        if (FHasGetScreenBitmap)
            painter.drawImage(QRect(FZoomX, FZoomY, FZoomWidth, FZoomHeight), FScreenBitmap);
        DrawToolGraphics(painter);
    }
    part.setDevicePixelRatio(1);
    return part;
}

QString TfrmSnapScreen::CreateImageFile(const QString &APath)
{
    const QImage image = SelectionImage();
    QString path = APath.trimmed();
    bool written = false;
    if (path.isEmpty()) {
        // The snapshot waits in the user's private folder until it is sent.
        path = QDir(SnapshotFolder())
                   .filePath(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()
                             + QStringLiteral(".jpg"));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "JPG", 85)) {
            const TFileWrite kept = WritePrivateFile(path, bytes);
            written = kept.Ok();
            if (!kept)
                kLog.LogText(kept.LogText(), "CreateImageFile");
        }
    } else {
        // A file the person chose is replaced only by a whole picture.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const TFileWrite kept = image.save(&buffer, "JPG", 85)
                                    ? WriteWholeFile(path, bytes, TFileAccess::Kept)
                                    : TFileWrite::Failed(path, QStringLiteral("cannot encode"));
        written = kept.Ok();
        if (!kept)
            kLog.LogText(kept.LogText(), "CreateImageFile");
    }
    QApplication::clipboard()->setImage(image);
    if (!written) {
        kLog.LogText(QStringLiteral("the snapshot could not be written to ") + path,
                     "CreateImageFile");
        return QString();
    }
    return path;
}

void TfrmSnapScreen::btnOKClick()
{
    if (!FHasGetSelectRect)
        return;
    // An open text box belongs in the picture the user finishes.
    CloseAllTextEdits();
    const QString path = CreateImageFile(QString());
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        FImageFile = path;
        accept();
        return;
    }
    // The snapshot and its drawings stay on the screen for another try once there is room
    // (or for 另存为 elsewhere).
    RyMessageBox(Tr("截图保存失败！"), mbtOK, mbiWarning);
}

void TfrmSnapScreen::btnSaveAsClick()
{
    if (!FHasGetSelectRect)
        return;
    CloseAllTextEdits();
    const QString chosen = ChooseSaveFile() ? ChooseSaveFile()(this, Tr("未命名")) : QString();
    if (chosen.isEmpty())
        return;
    // The name the dialog asked about is replaced; one it never saw (the extension added
    // here) leaves an existing file as it is.
    const QString path = CreateImageFile(ChosenSaveTarget(chosen, QStringLiteral(".jpg")));
    if (path.isEmpty()) {
        RyMessageBox(Tr("截图保存失败！"), mbtOK, mbiWarning);
        return;
    }
    FImageFile = path;
    accept();
}

// ---- the unit's routine -----------------------------------------------------------------

TfrmSnapScreen *RunningSnapScreen()
{
    return FRunning;
}

QString ShowSnapScreen()
{
    if (FRunning)
        return QString();
    QString result;
    auto *form = new TfrmSnapScreen();
    FRunning = form;
    kLog.Guard("ShowSnapScreen", [&] {
        if (form->exec() == QDialog::Accepted)
            result = form->ImageFile();
    });
    FRunning = nullptr;
    delete form;
    return result;
}
