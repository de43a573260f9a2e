#include "UI/TextField.h"

#include "UI/MessageBox.h"
#include "UI/RefusalNote.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>

namespace {

const char *const FieldProperty = "tolvaTextField";

QString NoteText(TTextField AField)
{
    const TFieldLimit &limit = FieldLimit(AField);
    return QCoreApplication::translate("TextField", "“%1”最多 %2 个字符")
        .arg(QCoreApplication::translate("FieldLimits", limit.Caption))
        .arg(limit.MaxLength);
}

// Cuts what would go beyond the box's field as it goes in, keeping what was there and the start
// of what came in, and tells it with the note. The box's own maximum would count the blanks at
// the ends of the text, which the field does not keep: a line edit is cut by a validator of
// its field, a memo on every change of its document.
class TFieldGuard : public QObject {
public:
    TFieldGuard(QWidget *ABox, TTextField AField)
        : QObject(ABox), FField(AField), FNote(new TRefusalNote(ABox))
    {
        setObjectName(QStringLiteral("FieldGuard"));
        ABox->setProperty(FieldProperty, int(AField));
        if (auto *memo = qobject_cast<QPlainTextEdit *>(ABox)) {
            connect(memo->document(), &QTextDocument::contentsChange, this,
                    [this, memo](int APosition, int, int AAdded) {
                        CutMemo(memo, APosition, AAdded);
                    });
        }
    }

    TRefusalNote *Note() const { return FNote; }
    TTextField Field() const { return FField; }
    void Tell() { FNote->Show(NoteText(FField)); }

private:
    void CutMemo(QPlainTextEdit *AMemo, int APosition, int AAdded)
    {
        if (FCutting || AAdded <= 0)
            return;
        QTextDocument *document = AMemo->document();
        const QString text = AMemo->toPlainText();
        // A whole new text is reported with the final paragraph end counted as added.
        const int end = std::min<int>(APosition + AAdded, int(text.size()));
        if (end <= APosition)
            return;
        const QString inserted = text.mid(APosition, end - APosition);
        const qsizetype fitting =
            FittingLength(FField, text.left(APosition), inserted, text.mid(end));
        if (fitting == inserted.size())
            return;
        FCutting = true;
        QTextCursor cursor(document);
        cursor.setPosition(APosition + int(fitting));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        FCutting = false;
        Tell();
    }

    TTextField FField;
    TRefusalNote *FNote;
    bool FCutting = false;
};

// A line edit's text as its field keeps it: what comes in between what was there is cut to the
// most that fit.
class TFieldValidator : public QValidator {
public:
    TFieldValidator(TFieldGuard *AGuard, const QString &AText)
        : QValidator(AGuard), FGuard(AGuard), FLast(AText)
    {
    }

    State validate(QString &AInput, int &APos) const override
    {
        if (AInput != FLast && FieldTooLong(FGuard->Field(), AInput)) {
            // What came in ends at the cursor: the text after it is the text after it before.
            // It begins where the new text first differs from the text before (a text pasted
            // over a selection may end as the selection did: only the cursor tells).
            const qsizetype end = std::clamp<qsizetype>(APos, 0, AInput.size());
            const qsizetype afterSize = AInput.size() - end;
            const QStringView before =
                QStringView(FLast).left(std::max<qsizetype>(0, FLast.size() - afterSize));
            qsizetype start = 0;
            while (start < end && start < before.size() && AInput.at(start) == before.at(start))
                ++start;
            const QString inserted = AInput.mid(start, end - start);
            const QString after = AInput.mid(end);
            const qsizetype fitting =
                FittingLength(FGuard->Field(), AInput.left(start), inserted, after);
            AInput = AInput.left(start) + inserted.left(fitting) + after;
            APos = int(start + fitting);
            FGuard->Tell();
        }
        FLast = AInput;
        return Acceptable;
    }

private:
    TFieldGuard *FGuard;
    mutable QString FLast;
};

TFieldGuard *GuardOf(const QWidget *ABox)
{
    return ABox ? ABox->findChild<TFieldGuard *>(QStringLiteral("FieldGuard"),
                                                 Qt::FindDirectChildrenOnly)
                : nullptr;
}

} // namespace

void LimitToField(QLineEdit *ABox, TTextField AField)
{
    if (GuardOf(ABox))
        return;
    auto *guard = new TFieldGuard(ABox, AField);
    ABox->setValidator(new TFieldValidator(guard, ABox->text()));
}

void LimitToField(QPlainTextEdit *ABox, TTextField AField)
{
    if (!GuardOf(ABox))
        new TFieldGuard(ABox, AField);
}

std::optional<TTextField> FieldOfBox(const QWidget *ABox)
{
    const QVariant field = ABox ? ABox->property(FieldProperty) : QVariant();
    if (!field.isValid())
        return std::nullopt;
    return TTextField(field.toInt());
}

QString FieldBoxText(const QWidget *ABox)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(ABox))
        return KeptFieldText(edit->text());
    if (auto *memo = qobject_cast<const QPlainTextEdit *>(ABox))
        return KeptFieldText(memo->toPlainText());
    return QString();
}

bool FieldBoxFits(const QWidget *ABox)
{
    const std::optional<TTextField> field = FieldOfBox(ABox);
    return !field || FieldFault(*field, FieldBoxText(ABox)) == TFieldFault::None;
}

bool CheckFieldBox(QWidget *ABox)
{
    const std::optional<TTextField> field = FieldOfBox(ABox);
    const QString text = FieldBoxText(ABox);
    if (!field)
        return true;
    if (const QString fault = FieldFaultText(*field, text); !fault.isEmpty()) {
        RyMessageBox(fault, mbtOK, mbiWarning);
        ABox->setFocus();
        return false;
    }
    // The box shows what is kept, character for character.
    if (auto *edit = qobject_cast<QLineEdit *>(ABox); edit && edit->text() != text)
        edit->setText(text);
    if (auto *memo = qobject_cast<QPlainTextEdit *>(ABox); memo && memo->toPlainText() != text)
        memo->setPlainText(text);
    return true;
}

QWidget *FieldBoxNote(const QWidget *ABox)
{
    const TFieldGuard *guard = GuardOf(ABox);
    return guard ? guard->Note()->Shown() : nullptr;
}
