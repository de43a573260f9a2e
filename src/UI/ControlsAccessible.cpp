// What assistive technology sees of the small controls: their roles, names, check states and
// the press action; the password field shows its decoy text, never what was typed.
#include "UI/CheckBox.h"
#include "UI/ControlsCommon.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PasswordEdit.h"
#include "UI/QuickLaunchBar.h"
#include "UI/StartMenu.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class TControlAccessible : public QAccessibleWidget {
public:
    TControlAccessible(QWidget *AWidget, QAccessible::Role ARole)
        : QAccessibleWidget(AWidget, ARole)
    {
    }

    QString text(QAccessible::Text AText) const override
    {
        if (auto *password = qobject_cast<TRyPasswordEdit *>(widget());
            password && AText == QAccessible::Value)
            return password->FalsePassword();
        QString text = QAccessibleWidget::text(AText);
        if (AText != QAccessible::Name || !text.isEmpty())
            return text;
        if (auto *control = qobject_cast<TRyTextControl *>(widget()))
            return control->Caption();
        if (auto *button = qobject_cast<TRyQuickLaunchButton *>(widget()))
            return button->Caption().isEmpty() ? button->toolTip() : button->Caption();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (auto *check = qobject_cast<TRyCheckBox *>(widget())) {
            state.checkable = true;
            state.checked = check->State() == cbChecked;
            state.checkStateMixed = check->State() == cbGrayed;
        } else if (auto *radio = qobject_cast<TRyRadioButton *>(widget())) {
            state.checkable = true;
            state.checked = radio->Checked();
        } else if (qobject_cast<TRyPasswordEdit *>(widget())) {
            state.passwordEdit = true;
            state.editable = true;
        }
        return state;
    }

    QStringList actionNames() const override
    {
        if (Clickable())
            return {role() == QAccessible::CheckBox || role() == QAccessible::RadioButton
                        ? toggleAction()
                        : pressAction()};
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString &AAction) override
    {
        if (!Clickable() || !widget()->isEnabled()
            || (AAction != pressAction() && AAction != toggleAction())) {
            QAccessibleWidget::doAction(AAction);
            return;
        }
        if (auto *control = qobject_cast<TRyClickControl *>(widget()))
            control->PerformClick();
    }

private:
    bool Clickable() const
    {
        return qobject_cast<TRyLinkLabel *>(widget()) || qobject_cast<TRyCheckBox *>(widget())
               || qobject_cast<TRyRadioButton *>(widget())
               || qobject_cast<TRyStartMenu *>(widget())
               || qobject_cast<TRyQuickLaunchButton *>(widget());
    }
};

QAccessibleInterface *ControlsAccessibleFactory(const QString &AClassName, QObject *AObject)
{
    auto *widget = qobject_cast<QWidget *>(AObject);
    if (!widget)
        return nullptr;
    static const struct {
        const char *ClassName;
        QAccessible::Role Role;
    } roles[] = {{"TRyLabel", QAccessible::StaticText},
                 {"TRyLinkLabel", QAccessible::Link},
                 {"TRyCheckBox", QAccessible::CheckBox},
                 {"TRyRadioButton", QAccessible::RadioButton},
                 {"TRyPasswordEdit", QAccessible::EditableText},
                 {"TRyImageBox", QAccessible::Graphic},
                 {"TRyStartMenu", QAccessible::Button},
                 {"TRyQuickLaunchButton", QAccessible::Button},
                 {"TRyQuickLaunchBar", QAccessible::ToolBar}};
    for (const auto &entry : roles)
        if (AClassName == QLatin1String(entry.ClassName))
            return new TControlAccessible(widget, entry.Role);
    return nullptr;
}

} // namespace

void InstallControlsAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(ControlsAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
