#include "UI/TextField.h"

#include "UI/MessageBox.h"
#include "UI/RefusalNote.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>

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

// Watches a box for what would go beyond its field and tells it with the note. The line
// edit's own maximum cuts such text; a memo has none, so its cut is made here, on every change
// of its document, keeping what was there and the start of what came in.
class TFieldGuard : public QObject {
public:
    TFieldGuard(QWidget *ABox, TTextField AField)
        : QObject(ABox), FBox(ABox), FField(AField), FNote(new TRefusalNote(ABox))
    {
        setObjectName(QStringLiteral("FieldGuard"));
        ABox->setProperty(FieldProperty, int(AField));
        // A memo's key and paste events reach its viewport's owner; its drops the viewport.
        ABox->installEventFilter(this);
        if (auto *memo = qobject_cast<QPlainTextEdit *>(ABox)) {
            memo->viewport()->installEventFilter(this);
            connect(memo->document(), &QTextDocument::contentsChange, this,
                    [this, memo](int APosition, int, int AAdded) {
                        CutMemo(memo, APosition, AAdded);
                    });
        }
    }

    TRefusalNote *Note() const { return FNote; }

private:
    int Max() const { return MaxFieldLength(FField); }

    // The characters the box holds less those a new text would replace.
    qsizetype Remaining() const
    {
        if (auto *edit = qobject_cast<QLineEdit *>(FBox))
            return edit->text().size() - edit->selectedText().size();
        auto *memo = static_cast<QPlainTextEdit *>(FBox);
        const QTextCursor cursor = memo->textCursor();
        return memo->toPlainText().size() - (cursor.selectionEnd() - cursor.selectionStart());
    }

    void Incoming(const QString &AText)
    {
        if (!AText.isEmpty() && Remaining() + AText.size() > Max())
            FNote->Show(NoteText(FField));
    }

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (!qobject_cast<QLineEdit *>(FBox))
            return QObject::eventFilter(AWatched, AEvent); // the memo tells its own cut
        switch (AEvent->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(AEvent);
            if (key->matches(QKeySequence::Paste))
                Incoming(QApplication::clipboard()->text());
            else if (!key->text().isEmpty() && key->text().at(0).isPrint())
                Incoming(key->text());
            break;
        }
        case QEvent::InputMethod:
            Incoming(static_cast<QInputMethodEvent *>(AEvent)->commitString());
            break;
        case QEvent::Drop:
            if (const QMimeData *data = static_cast<QDropEvent *>(AEvent)->mimeData())
                Incoming(data->text());
            break;
        default:
            break;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

    void CutMemo(QPlainTextEdit *AMemo, int APosition, int AAdded)
    {
        if (FCutting)
            return;
        // The document counts one more character than the text: its final paragraph end.
        const qsizetype excess = AMemo->document()->characterCount() - 1 - Max();
        if (excess <= 0 || AAdded <= 0)
            return;
        FCutting = true;
        QTextCursor cursor(AMemo->document());
        // A whole new text is reported with the final paragraph end counted as added.
        const int end = std::min(APosition + AAdded, AMemo->document()->characterCount() - 1);
        cursor.setPosition(int(std::max<qsizetype>(APosition, end - excess)));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        FCutting = false;
        FNote->Show(NoteText(FField));
    }

    QWidget *FBox;
    TTextField FField;
    TRefusalNote *FNote;
    bool FCutting = false;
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
    ABox->setMaxLength(MaxFieldLength(AField));
    if (!GuardOf(ABox))
        new TFieldGuard(ABox, AField);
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

bool CheckFieldBox(QWidget *ABox)
{
    const std::optional<TTextField> field = FieldOfBox(ABox);
    const QString text = FieldBoxText(ABox);
    if (!field || !FieldTooLong(*field, text))
        return true;
    RyMessageBox(FieldTooLongText(*field, text), mbtOK, mbiWarning);
    ABox->setFocus();
    return false;
}

QWidget *FieldBoxNote(const QWidget *ABox)
{
    const TFieldGuard *guard = GuardOf(ABox);
    return guard ? guard->Note()->Shown() : nullptr;
}
