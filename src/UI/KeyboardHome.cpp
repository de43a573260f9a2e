#include "UI/KeyboardHome.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace {

// One filter for the whole program: it looks at focus changes only, before the control that
// gains the focus sees them.
class THomeFilter : public QObject {
public:
    static THomeFilter &Instance()
    {
        static THomeFilter filter;
        qApp->installEventFilter(&filter);
        return filter;
    }

    void Set(QWidget *AArea, std::function<QWidget *()> AHome)
    {
        if (!FAreas.contains(AArea))
            connect(AArea, &QObject::destroyed, this, [this, AArea] { FAreas.remove(AArea); });
        FAreas.insert(AArea, std::move(AHome));
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::FocusIn || !AWatched->isWidgetType())
            return false;
        // The keyboard moved by a click, by the end of a menu or a popup, or by the window's
        // activation; Tab, the shortcuts and the program's own choices are left alone.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(AEvent)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason
            && reason != Qt::ActiveWindowFocusReason)
            return false;
        auto *control = static_cast<QWidget *>(AWatched);
        if (KeyboardHome::TakesText(control))
            return false;
        QWidget *home = HomeOf(control);
        if (!home || home == control || !home->isVisible() || !home->isEnabled())
            return false;
        home->setFocus(reason);
        // The control never had the keys: it does not show itself focused either.
        return true;
    }

private:
    QWidget *HomeOf(QWidget *AControl) const
    {
        for (QWidget *widget = AControl; widget; widget = widget->parentWidget()) {
            const auto found = FAreas.constFind(widget);
            if (found != FAreas.constEnd())
                return found.value() ? found.value()() : nullptr;
            if (widget->isWindow())
                break;
        }
        return nullptr;
    }

    QHash<const QWidget *, std::function<QWidget *()>> FAreas;
};

} // namespace

namespace KeyboardHome {

void Set(QWidget *AArea, std::function<QWidget *()> AHome)
{
    THomeFilter::Instance().Set(AArea, std::move(AHome));
}

void Set(QWidget *AArea, QWidget *AHome)
{
    QPointer<QWidget> home = AHome;
    Set(AArea, [home]() -> QWidget * { return home.data(); });
}

void FrameField(QWidget *ABox, QWidget *AField)
{
    ABox->setFocusProxy(AField);
    ABox->setFocusPolicy(Qt::ClickFocus);
}

bool TakesText(const QWidget *AWidget)
{
    const QWidget *target = AWidget;
    while (target->focusProxy())
        target = target->focusProxy();
    // A value shown read-only (a colleague's telephone on the profile page) takes no typing:
    // what is typed after a click on it goes to the box, not into nothing.
    if (const auto *line = qobject_cast<const QLineEdit *>(target))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(target))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(target))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(target))
        return !spin->isReadOnly();
    return target->testAttribute(Qt::WA_InputMethodEnabled)
           // The pages of web views (the conversation, the chat log) keep their keys for
           // their selection and their own fields.
           || target->inherits("QQuickWidget") || target->inherits("QWebEngineView");
}

} // namespace KeyboardHome
