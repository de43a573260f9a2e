// A box for a text of one field of the limits table (core/FieldLimits.h): it takes no more
// characters than the field keeps, counted as the field counts them (blanks at the ends of the
// text count nothing, as they are not kept). A key, a paste, a drop or an input method's text
// that would go beyond is cut as it goes in, where the person sees it, and for a few seconds a
// note under the box says how many characters the field takes. CheckFieldBox reads the box by
// the same rule before its text is sent, and leaves it showing what is kept.
#pragma once

#include "core/FieldLimits.h"

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

void LimitToField(QLineEdit *ABox, TTextField AField);
void LimitToField(QPlainTextEdit *ABox, TTextField AField);

// The field a box was limited to.
std::optional<TTextField> FieldOfBox(const QWidget *ABox);
// The box's text as it is kept.
QString FieldBoxText(const QWidget *ABox);
// True when the box's field takes its text (a box of no field takes any).
bool FieldBoxFits(const QWidget *ABox);
// True when the box's field takes its text, and the box then shows the text as it is kept;
// otherwise the person is told why (the field's name, its limit and the text's length, or the
// rule of its numbers), the box takes the focus, and false is returned.
bool CheckFieldBox(QWidget *ABox);
// The note the box shows now (null while none shows).
QWidget *FieldBoxNote(const QWidget *ABox);
