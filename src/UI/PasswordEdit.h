// The password field: a framed edit that masks its text and gives it to no one but its
// owner. Other programs (through assistive technology) read a decoy text, the clipboard and
// drags never receive it, and a space cannot be typed.
#pragma once

#include "UI/Edit.h"

class TRyPasswordEdit : public TRyEdit {
    Q_OBJECT

public:
    explicit TRyPasswordEdit(QWidget *AParent = nullptr);
    ~TRyPasswordEdit() override;

    // The real password, for the owning dialog.
    QString Text() const { return text(); }
    void SetText(const QString &AValue) { setText(AValue); }
    QChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(QChar AValue);
    // The most characters the password may have, counted as the password rule counts them
    // (blanks at the ends left out); what goes beyond is cut off, as an edit's maximum
    // length does. 0: no limit.
    void SetPasswordLimit(int AMaxLength);
    // What anyone outside the owner reads as the field's text (empty by default).
    const QString &FalsePassword() const { return FFalsePassword; }
    void SetFalsePassword(const QString &AValue) { FFalsePassword = AValue; }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void inputMethodEvent(QInputMethodEvent *AEvent) override;

private:
    QChar FPasswordChar = u'*';
    QString FFalsePassword;
    class TPasswordStyle *FStyle = nullptr;
};
