// Drop-down boxes and the date picker as the gallery and their tests show them: a list-only
// box with departments (one of them a long Chinese name) above an empty box in edit mode with
// its input hint, and a birthday box with the date picker open below it. Each is grabbed with
// its open popups at their places over a backdrop of the window surface.
#pragma once

#include <QColor>
#include <QImage>

enum class TComboSample { Normal, Hover, Open, Focused, Disabled, DatePicker };

QImage GrabComboSample(TComboSample ASample, const QColor &ABackdrop);
