// Modal skinned box that asks for one line of text.
#pragma once

#include "UI/MessageBox.h"
#include "core/FieldLimits.h"

#include <QString>

// AValue first receives ADefault; it takes the edit's text only when the box closes with its
// OK button, which is also the answer. AMaxLength 0 means no limit.
bool RyInputBox(const QString &ACaption, const QString &APrompt, const QString &ADefault,
                int AMaxLength, QString &AValue);
// The same for a text of a field of the limits table: its edit is a box of that field
// (UI/TextField.h), an answer the field does not take is never taken, and AValue receives the
// answer as the field keeps it.
bool RyInputBox(const QString &ACaption, const QString &APrompt, const QString &ADefault,
                TTextField AField, QString &AValue);

class TRyEdit;

class TfrmInputBox : public TRyBoxForm {
    Q_OBJECT

public:
    // A short answer (at most 25 characters) gets the narrow edit.
    static constexpr int ShortMaxLength = 25;
    static constexpr int ShortEditWidth = 200;
    static constexpr int LongEditWidth = 300;

    explicit TfrmInputBox(QWidget *AParent = nullptr);

    // Builds the content for an answer of at most AMaxLength characters (0: no limit), the
    // edit as wide as such an answer needs; the caller limits the edit.
    void Init(int AMaxLength);
    // Caption, prompt and the edit's first text; the text is selected, ready to be replaced.
    void SetTexts(const QString &ACaption, const QString &APrompt, const QString &AText);
    static int EditWidthFor(int AMaxLength);

    TRyLabel *Label() const { return FLabel; }
    TRyEdit *Edit() const { return FEdit; }

private:
    TRyEdit *FEdit = nullptr;
};
