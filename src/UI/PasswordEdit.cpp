#include "UI/PasswordEdit.h"

#include "UI/ControlsCommon.h"
#include "core/PasswordRule.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QValidator>

#include <algorithm>

// The masking character is a style hint of the platform: a style of the field's own gives it.
class TPasswordStyle : public QProxyStyle {
public:
    QChar Character = u'*';

    int styleHint(StyleHint AHint, const QStyleOption *AOption, const QWidget *AWidget,
                  QStyleHintReturn *AReturn) const override
    {
        if (AHint == QStyle::SH_LineEdit_PasswordCharacter)
            return Character.unicode();
        return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
    }
};

// A password pasted with blanks at its ends is no longer than without them: an edit's own
// maximum length would count the blanks and cut the password's last characters instead.
class TPasswordLimit : public QValidator {
public:
    TPasswordLimit(int AMaxLength, QObject *AParent) : QValidator(AParent), FMax(AMaxLength) {}

    State validate(QString &AInput, int &APos) const override
    {
        const QString password = NormalPassword(AInput);
        if (password.size() > FMax) {
            AInput = password.left(FMax);
            APos = std::min(APos, int(AInput.size()));
        }
        return Acceptable;
    }

private:
    int FMax;
};

TRyPasswordEdit::TRyPasswordEdit(QWidget *AParent) : TRyEdit(AParent)
{
    FStyle = new TPasswordStyle;
    FStyle->setParent(this);
    setStyle(FStyle);
    setEchoMode(QLineEdit::Password);
    // No input method may learn, predict or remember what is typed here.
    setInputMethodHints(inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData
                        | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    InstallControlsAccessible();
}

TRyPasswordEdit::~TRyPasswordEdit()
{
    // The field's style goes with it: let go of it first.
    setStyle(nullptr);
}

void TRyPasswordEdit::SetPasswordChar(QChar AValue)
{
    if (FPasswordChar == AValue)
        return;
    FPasswordChar = AValue;
    FStyle->Character = AValue;
    // The line edit reads the character again when its style changes.
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(this, &styleChange);
    update();
}

void TRyPasswordEdit::SetPasswordLimit(int AMaxLength)
{
    delete validator();
    setValidator(AMaxLength > 0 ? new TPasswordLimit(AMaxLength, this) : nullptr);
}

void TRyPasswordEdit::keyPressEvent(QKeyEvent *AEvent)
{
    // A space is never typed; pasted text and text set by the owner keep theirs.
    if (AEvent->text() == u" ") {
        AEvent->accept();
        return;
    }
    TRyEdit::keyPressEvent(AEvent);
}

void TRyPasswordEdit::inputMethodEvent(QInputMethodEvent *AEvent)
{
    // An input method's commit of a space is typing a space.
    if (AEvent->commitString() == u" " && AEvent->preeditString().isEmpty()) {
        AEvent->accept();
        return;
    }
    TRyEdit::inputMethodEvent(AEvent);
}
