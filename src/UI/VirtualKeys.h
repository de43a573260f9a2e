// Virtual-key codes, the keyboard's numbering that control records and stored hot keys use,
// and Qt's keys: a key to its code and back, and the 16-bit shortcut of the settings (the
// code with 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt) to a key combination and
// back.
#pragma once

#include <QKeyCombination>
#include <QtGlobal>

// The virtual-key code of a Qt key (0 for a key without one).
quint32 QtKeyToVirtualKey(int AKey, Qt::KeyboardModifiers AModifiers);
// The Qt key of a virtual-key code (0 for a code without one); keys the number pad shares
// with the main keyboard give the main keyboard's.
int VirtualKeyToQtKey(quint32 AVirtualKey);

constexpr quint16 scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
// The shortcut of a combination; 0 when its key has no code.
quint16 KeyCombinationToShortCut(QKeyCombination ACombination);
// The combination of a shortcut; an empty one when its code has no key.
QKeyCombination ShortCutToKeyCombination(quint16 AShortCut);
