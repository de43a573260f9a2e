// A field that takes a whole number within a range: the rule every number field of the
// program follows. Only decimal digits go in, and no more of them than the range's largest
// number has; a key, a paste or an input method's text that would put anything else in is
// refused, and for a few seconds a note under the field says so and names the range. Every
// other key (Escape, Ctrl+A, the arrows, undo) works as in any field. The tool tip names the
// range, and Check reads the field by the same rule, telling the person the range when the
// text is outside it.
#pragma once

#include "core/NumberText.h"

#include <QObject>

#include <optional>

class QLineEdit;
class QWidget;

class TNumberField : public QObject {
    Q_OBJECT

public:
    // Makes AEdit a number field (the field owns it); ACaption names the value in messages.
    TNumberField(QLineEdit *AEdit, const QString &ACaption, const TNumberRange &ARange);

    // The number field AEdit is, or null.
    static TNumberField *Of(const QLineEdit *AEdit);

    const TNumberRange &Range() const { return FRange; }
    void SetRange(const TNumberRange &ARange);
    QLineEdit *Edit() const { return FEdit; }
    TNumberReading Read() const;
    // The number in the field; AEmpty when the field is empty and empty means something.
    // Otherwise the person is told the range, the field takes the focus with its text selected,
    // and nothing is returned.
    std::optional<qint64> Check(std::optional<qint64> AEmpty = std::nullopt) const;
    // The refusal note as it shows now (null while none shows).
    QWidget *RefusalNote() const;

private:
    QLineEdit *FEdit;
    QString FCaption;
    TNumberRange FRange;
    class TRefusalNote *FNote;
};
