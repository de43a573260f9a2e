// A field's caption beside the edit that shows its value: a read-only edit without frame,
// background or focus, so that the caption's text stands on the value's line whatever the
// fonts' metrics (a label beside an edit sits a few pixels below the edit's text).
#pragma once

#include <QString>

class QWidget;
class TRyEdit;

TRyEdit *NewCaptionEdit(QWidget *AParent, const QString &AText);
