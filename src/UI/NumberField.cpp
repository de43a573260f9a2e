#include "UI/NumberField.h"

#include "UI/MessageBox.h"
#include "UI/RefusalNote.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QValidator>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TNumberField", AText);
}

// Digits only, and no more than the largest number of the range has. A refusal here is what
// the field reports as a refused key or paste; the range itself is checked when the field is
// read, so that a number can be typed digit by digit.
class TNumberValidator : public QValidator {
public:
    TNumberValidator(const TNumberRange *ARange, QObject *AParent)
        : QValidator(AParent), FRange(ARange)
    {
    }
    State validate(QString &AInput, int &) const override
    {
        if (AInput.size() > FRange->MaxDigits())
            return Invalid;
        for (const QChar c : std::as_const(AInput)) {
            if (c < u'0' || c > u'9')
                return Invalid;
        }
        return Acceptable;
    }

private:
    const TNumberRange *FRange;
};

} // namespace

TNumberField::TNumberField(QLineEdit *AEdit, const QString &ACaption, const TNumberRange &ARange)
    : QObject(AEdit), FEdit(AEdit), FCaption(ACaption), FRange(ARange),
      FNote(new TRefusalNote(AEdit))
{
    setObjectName(QStringLiteral("NumberField"));
    FEdit->setValidator(new TNumberValidator(&FRange, this));
    SetRange(ARange);
    connect(FEdit, &QLineEdit::inputRejected, this,
            [this] { FNote->Show(Tr("只能输入%1").arg(NumberRangeText(FRange))); });
}

TNumberField *TNumberField::Of(const QLineEdit *AEdit)
{
    return AEdit ? AEdit->findChild<TNumberField *>(QStringLiteral("NumberField"),
                                                    Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void TNumberField::SetRange(const TNumberRange &ARange)
{
    FRange = ARange;
    FEdit->setToolTip(Tr("请输入%1").arg(NumberRangeText(FRange)));
}

TNumberReading TNumberField::Read() const
{
    return ReadNumberText(FEdit->text(), FRange);
}

std::optional<qint64> TNumberField::Check(std::optional<qint64> AEmpty) const
{
    const TNumberReading reading = Read();
    if (reading.Kind == TNumberText::ntNumber)
        return reading.Value;
    if (reading.Kind == TNumberText::ntEmpty && AEmpty)
        return AEmpty;
    RyMessageBox(Tr("%1必须是%2！").arg(FCaption, NumberRangeText(FRange)), mbtOK, mbiWarning);
    FEdit->setFocus();
    FEdit->selectAll();
    return std::nullopt;
}

QWidget *TNumberField::RefusalNote() const
{
    return FNote->Shown();
}
