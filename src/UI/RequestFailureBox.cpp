#include "UI/RequestFailureBox.h"

#include "UI/Button.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

void TellRequestFailure(QWidget *AWindow, const TRequestResult &AResult,
                        const TOutcomeWords &AWhat)
{
    const QString heading = AWhat.Heading(AResult);
    const QString text = heading.isEmpty() ? AResult.Reason : heading + u'\n' + AResult.Reason;
    QTimer::singleShot(0, AWindow, [text] { RyMessageBox(text, mbtOK, mbiWarning); });
}

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("THold", AText);
}

// A held window's buttons that still leave it, by their captions.
const char *const LeaveCaptions[] = {"取消", "关闭"};

bool LeavesWindow(const QWidget *AWidget)
{
    const auto *button = qobject_cast<const TRyBaseButton *>(AWidget);
    if (!button)
        return false;
    for (const char *caption : LeaveCaptions)
        if (button->Caption() == QString::fromUtf8(caption))
            return true;
    return false;
}

bool HoldsLeaveButton(const QWidget *AWidget)
{
    const QList<TRyBaseButton *> buttons = AWidget->findChildren<TRyBaseButton *>();
    return std::any_of(buttons.cbegin(), buttons.cend(), LeavesWindow);
}

const QString HoldName = QStringLiteral("requestHold");

// One widget held still by the requests that wait for it (a child of the widget).
class THold : public QObject {
public:
    THold(QWidget *AWidget, const QString &AWaitText) : QObject(AWidget), FWidget(AWidget)
    {
        setObjectName(HoldName);
        const bool window = AWidget->isWindow();
        // The place the person was typing in comes back with the widget. The focus leaves it
        // first: greyed with the focus, the box would pass it, and the keys, to the next one.
        QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == AWidget || AWidget->isAncestorOf(focus)
                      || (window && focus->window() == AWidget))) {
            FFocus = focus;
            focus->clearFocus();
        }
        if (window) {
            Still(AWidget);
            FNote = new TRyLabel(AWidget);
            FNote->SetCaption(AWaitText.isEmpty() ? Tr("正在保存…") : AWaitText);
            FNote->setAccessibleName(FNote->Caption());
            FNote->show();
            FNote->raise();
            PlaceNote();
        } else if (AWidget->isEnabled()) {
            AWidget->setEnabled(false);
            FStilled << AWidget;
        }
        AWidget->setCursor(Qt::BusyCursor);
        qApp->installEventFilter(this);
    }

    static THold *Of(const QWidget *AWidget)
    {
        return AWidget ? static_cast<THold *>(
                   AWidget->findChild<QObject *>(HoldName, Qt::FindDirectChildrenOnly))
                       : nullptr;
    }

    void Add() { ++FCount; }
    // One request's answer came: the last one ends the hold.
    void Release()
    {
        if (--FCount <= 0)
            End();
    }
    // The widget takes input again, where the person left it.
    void End()
    {
        if (FEnded)
            return;
        FEnded = true;
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget> &widget : std::as_const(FStilled))
            if (widget)
                widget->setEnabled(true);
        FStilled.clear();
        delete FNote;
        FWidget->unsetCursor();
        if (FFocus && FFocus->isVisible() && !QApplication::focusWidget())
            FFocus->setFocus();
        setObjectName(QString());
        deleteLater();
    }
    const std::shared_ptr<bool> &Left() const { return FLeft; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        const QEvent::Type type = AEvent->type();
        if (AWatched == FWidget && type == QEvent::Hide && FWidget->isWindow()
            && !AEvent->spontaneous()) {
            // Closed (its close box, 取消, Esc, the program): the window is left, and no
            // longer waits. The request goes on.
            *FLeft = true;
            End();
            return false;
        }
        if (type == QEvent::MouseButtonPress && !FWidget->isWindow()) {
            auto *pressed = qobject_cast<QWidget *>(AWatched);
            if (pressed && pressed->window() == FWidget->window() && pressed != FWidget
                && !FWidget->isAncestorOf(pressed))
                FFreed = true;
            return false;
        }
        if (type == QEvent::Resize && AWatched == FWidget && FNote) {
            PlaceNote();
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease
            && type != QEvent::ShortcutOverride && type != QEvent::InputMethod)
            return false;
        auto *target = qobject_cast<QWidget *>(AWatched);
        if (!target || target->window() != FWidget->window())
            return false;
        if (!FWidget->isWindow()) {
            // Keys typed on while a box is held were meant for the box (the click that sent it
            // may have handed the keyboard to the window's main field): they go nowhere, until
            // the person clicks into another field of the window.
            return !FFreed;
        }
        // A held window takes no key but Esc, which leaves it.
        if (type != QEvent::InputMethod
            && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape
            && static_cast<QKeyEvent *>(AEvent)->modifiers() == Qt::NoModifier) {
            AEvent->accept();
            if (type == QEvent::KeyPress)
                QTimer::singleShot(0, FWidget, [widget = FWidget] { widget->close(); });
            return true;
        }
        return true;
    }

private:
    // Greys every control of AParent but the buttons that leave the window.
    void Still(QWidget *AParent)
    {
        for (QWidget *child : AParent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || !child->isEnabled() || LeavesWindow(child))
                continue;
            if (HoldsLeaveButton(child)) {
                Still(child);
                continue;
            }
            child->setEnabled(false);
            FStilled << child;
        }
    }

    // The note stands at the left of the row of the button that leaves the window, or at
    // the bottom of the window without one.
    void PlaceNote()
    {
        const QRect client = FWidget->contentsRect();
        FNote->resize(FNote->AutoSizeExtent());
        int y = client.bottom() - 8 - FNote->height();
        for (TRyBaseButton *button : FWidget->findChildren<TRyBaseButton *>())
            if (LeavesWindow(button) && button->isVisible()) {
                y = button->mapTo(FWidget, QPoint(0, 0)).y()
                    + (button->height() - FNote->height()) / 2;
                break;
            }
        FNote->move(client.left() + 10, y);
    }

    QWidget *FWidget;
    QList<QPointer<QWidget>> FStilled;
    QPointer<QWidget> FFocus;
    QPointer<TRyLabel> FNote;
    int FCount = 0;
    bool FEnded = false;
    // A held box's window takes keys again once the person clicked into another field.
    bool FFreed = false;
    std::shared_ptr<bool> FLeft = std::make_shared<bool>(false);
};

} // namespace

TRequest HoldWhileWaiting(QWidget *AWidget, TRequest ARequest, const QString &AWaitText)
{
    if (!AWidget || ARequest.Resolved())
        return ARequest;
    THold *hold = THold::Of(AWidget);
    if (!hold)
        hold = new THold(AWidget, AWaitText);
    hold->Add();
    // What the window hears: made here, settled once the hold has ended.
    TRequest heard = TRequest::Waiting(ARequest.Name());
    ARequest.Then([hold = QPointer<THold>(hold), left = hold->Left(),
                   state = heard.State()](const TRequestResult &AResult) {
        if (hold)
            hold->Release();
        if (!*left) {
            TRequest::Resolve(state, AResult);
            return;
        }
        // The window was left: the person still learns of a failure.
        if (!AResult.Done())
            Notices::OnRequestFailed.Fire(&AResult);
    });
    return heard;
}

bool IsHeldWhileWaiting(const QWidget *AWidget)
{
    return THold::Of(AWidget) != nullptr;
}

void EndHoldsWhileWaiting(QWidget *AWidget)
{
    if (THold *hold = THold::Of(AWidget))
        hold->End();
}

void AwaitChange(TRequest ARequest, QWidget *AWindow, const TOutcomeWords &AWhat,
                 std::function<void()> ADone, const QString &AWaitText)
{
    HoldWhileWaiting(AWindow, std::move(ARequest), AWaitText)
        .Then(AWindow, [AWindow, AWhat, ADone = std::move(ADone)](const TRequestResult &AResult) {
            if (AResult.Done())
                ADone();
            else
                TellRequestFailure(AWindow, AResult, AWhat);
        });
}
