// Where the keys of a conversation window live: its input box. A click on a control that takes
// no typed text (a button, a tool button, a list, a tab strip), the end of a menu or a popup
// opened from the window and the window's activation after a dialog give the keyboard back to
// the box, so that what the person types next is never lost on a control, nor taken by one as
// a press (Space or Return on a file button opening its dialog). Tab and the shortcuts still
// walk the controls. A box drawn around a field (a frame, a magnifier) hands a click anywhere
// on it to the field.
#pragma once

#include <functional>

class QWidget;

namespace KeyboardHome {

// The keys of AArea and everything inside it belong to the box AHome returns (null while
// there is none). The nearest area around a control rules: a conversation hosted in another
// window keeps its own box.
void Set(QWidget *AArea, std::function<QWidget *()> AHome);
void Set(QWidget *AArea, QWidget *AHome);

// ABox is drawn around AField: a click anywhere on ABox gives AField the keyboard.
void FrameField(QWidget *ABox, QWidget *AField);

// Whether AWidget takes typed text (an edit, a text box, a web page), where a click keeps the
// keyboard; every other control, a read-only value among them, gives it back to its area's
// box.
bool TakesText(const QWidget *AWidget);

} // namespace KeyboardHome
