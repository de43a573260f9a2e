/*
 * Translates between Qt keys and virtual-key codes, and packs a code with its modifiers into a
 * 16-bit shortcut. Letters, digits and function keys run consecutively in both numberings, so
 * plain arithmetic converts them; other keys go through two lookup tables, one for the main
 * keyboard and one for the number pad. The way back uses the same ranges plus a reverse table
 * derived from those two. The shortcut functions build on both directions and treat 0 as no key.
 */
#include "UI/VirtualKeys.h"

#include <QList>

#include <unordered_map>

namespace {

// Keys that are the same whatever the layout: Qt's key to the peer's virtual-key code.
const std::unordered_map<int, quint32> &KeyTable()
{
    // Built on the first call and kept from then on. Where a new entry shares its code with
    // another key, the one that must not come back from VirtualKeyToQtKey also belongs in the
    // shifted list there, unless the code is a digit's.
    static const std::unordered_map<int, quint32> table = {
        {Qt::Key_Backspace, 0x08},
        {Qt::Key_Tab, 0x09},
        {Qt::Key_Backtab, 0x09},
        {Qt::Key_Clear, 0x0C},
        {Qt::Key_Return, 0x0D},
        {Qt::Key_Enter, 0x0D},
        {Qt::Key_Shift, 0x10},
        {Qt::Key_Control, 0x11},
        {Qt::Key_Alt, 0x12},
        {Qt::Key_Pause, 0x13},
        {Qt::Key_CapsLock, 0x14},
        {Qt::Key_Escape, 0x1B},
        {Qt::Key_Space, 0x20},
        {Qt::Key_PageUp, 0x21},
        {Qt::Key_PageDown, 0x22},
        {Qt::Key_End, 0x23},
        {Qt::Key_Home, 0x24},
        {Qt::Key_Left, 0x25},
        {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27},
        {Qt::Key_Down, 0x28},
        {Qt::Key_Print, 0x2C},
        {Qt::Key_Insert, 0x2D},
        {Qt::Key_Delete, 0x2E},
        {Qt::Key_Meta, 0x5B},
        {Qt::Key_Super_L, 0x5B},
        {Qt::Key_Super_R, 0x5C},
        {Qt::Key_Menu, 0x5D},
        {Qt::Key_NumLock, 0x90},
        {Qt::Key_ScrollLock, 0x91},
        // The punctuation keys of a US keyboard, shifted or not.
        {Qt::Key_Semicolon, 0xBA},
        {Qt::Key_Colon, 0xBA},
        {Qt::Key_Equal, 0xBB},
        {Qt::Key_Plus, 0xBB},
        {Qt::Key_Comma, 0xBC},
        {Qt::Key_Less, 0xBC},
        {Qt::Key_Minus, 0xBD},
        {Qt::Key_Underscore, 0xBD},
        {Qt::Key_Period, 0xBE},
        {Qt::Key_Greater, 0xBE},
        {Qt::Key_Slash, 0xBF},
        {Qt::Key_Question, 0xBF},
        {Qt::Key_QuoteLeft, 0xC0},
        {Qt::Key_AsciiTilde, 0xC0},
        {Qt::Key_BracketLeft, 0xDB},
        {Qt::Key_BraceLeft, 0xDB},
        {Qt::Key_Backslash, 0xDC},
        {Qt::Key_Bar, 0xDC},
        {Qt::Key_BracketRight, 0xDD},
        {Qt::Key_BraceRight, 0xDD},
        {Qt::Key_Apostrophe, 0xDE},
        {Qt::Key_QuoteDbl, 0xDE},
        // Shifted digits are their digit's key.
        {Qt::Key_ParenRight, 0x30},
        {Qt::Key_Exclam, 0x31},
        {Qt::Key_At, 0x32},
        {Qt::Key_NumberSign, 0x33},
        {Qt::Key_Dollar, 0x34},
        {Qt::Key_Percent, 0x35},
        {Qt::Key_AsciiCircum, 0x36},
        {Qt::Key_Ampersand, 0x37},
        {Qt::Key_Asterisk, 0x38},
        {Qt::Key_ParenLeft, 0x39},
    };
    return table;
}

// The number pad's own codes.
const std::unordered_map<int, quint32> &PadTable()
{
    // A key is looked up here only when it carries KeypadModifier, so one Qt key can have two
    // codes: Key_Plus is 0x6B on the pad and 0xBB elsewhere.
    static const std::unordered_map<int, quint32> table = {
        {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},  {Qt::Key_Minus, 0x6D},
        {Qt::Key_Period, 0x6E},   {Qt::Key_Slash, 0x6F}, {Qt::Key_Enter, 0x0D},
    };
    return table;
}

} // namespace

quint32 QtKeyToVirtualKey(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // The pad goes first because Qt reports its keys as ordinary keys plus this modifier: Key_5
    // gives 0x65 with it and 0x35 without. A pad key that matches neither test, such as Key_Home,
    // falls through to the main keyboard's codes.
    if (AModifiers & Qt::KeypadModifier) {
        if (AKey >= Qt::Key_0 && AKey <= Qt::Key_9)
            return quint32(0x60 + (AKey - Qt::Key_0));
        const auto pad = PadTable().find(AKey);
        if (pad != PadTable().end())
            return pad->second;
    }
    if (AKey >= Qt::Key_A && AKey <= Qt::Key_Z)
        return quint32(0x41 + (AKey - Qt::Key_A));
    if (AKey >= Qt::Key_0 && AKey <= Qt::Key_9)
        return quint32(0x30 + (AKey - Qt::Key_0));
    // F5 gives 0x70 + 4 = 0x74.
    if (AKey >= Qt::Key_F1 && AKey <= Qt::Key_F24)
        return quint32(0x70 + (AKey - Qt::Key_F1));
    const auto found = KeyTable().find(AKey);
    return found != KeyTable().end() ? found->second : 0;
}

int VirtualKeyToQtKey(quint32 AVirtualKey)
{
    if (AVirtualKey >= 0x41 && AVirtualKey <= 0x5A)
        return Qt::Key_A + int(AVirtualKey - 0x41);
    if (AVirtualKey >= 0x30 && AVirtualKey <= 0x39)
        return Qt::Key_0 + int(AVirtualKey - 0x30);
    // The keypad modifier is not restored: 0x65 becomes plain Key_5, which converts forward to
    // 0x35.
    if (AVirtualKey >= 0x60 && AVirtualKey <= 0x69)
        return Qt::Key_0 + int(AVirtualKey - 0x60);
    if (AVirtualKey >= 0x70 && AVirtualKey <= 0x87)
        return Qt::Key_F1 + int(AVirtualKey - 0x70);
    // Of the keys that share a code, the one typed without Shift.
    static const std::unordered_map<quint32, int> reverse = [] {
        // With these left out, each remaining code outside the digits has exactly one key in
        // KeyTable, so the unordered iteration below cannot change the result. For example, 0x0D
        // gives Key_Return and 0x5B gives Key_Meta.
        const QList<int> shifted = {Qt::Key_Backtab,    Qt::Key_Enter,     Qt::Key_Super_L,
                                    Qt::Key_Colon,      Qt::Key_Plus,      Qt::Key_Less,
                                    Qt::Key_Underscore, Qt::Key_Greater,   Qt::Key_Question,
                                    Qt::Key_AsciiTilde, Qt::Key_BraceLeft, Qt::Key_Bar,
                                    Qt::Key_BraceRight, Qt::Key_QuoteDbl};
        std::unordered_map<quint32, int> table;
        for (const auto &[key, code] : KeyTable()) {
            // The digit codes are answered by the range test above; KeyTable holds them only under
            // their shifted symbols.
            if (!shifted.contains(key) && (code < 0x30 || code > 0x39))
                table[code] = key;
        }
        // try_emplace leaves codes already present alone, so the pad's Key_Enter does not replace
        // Key_Return at 0x0D.
        for (const auto &[key, code] : PadTable())
            table.try_emplace(code, key);
        return table;
    }();
    const auto found = reverse.find(AVirtualKey);
    return found != reverse.end() ? found->second : 0;
}

quint16 KeyCombinationToShortCut(QKeyCombination ACombination)
{
    const quint32 code = QtKeyToVirtualKey(ACombination.key(), ACombination.keyboardModifiers());
    // The way back reads the code from the low byte, so a wider one is refused rather than cut.
    if (code == 0 || code > 0xFF)
        return 0;
    const Qt::KeyboardModifiers modifiers = ACombination.keyboardModifiers();
    // Ctrl+S gives 0x53 | 0x4000 = 0x4053. Meta gets no bit, and the keypad modifier counts only
    // through the code chosen above.
    quint16 value = quint16(code);
    if (modifiers & Qt::ShiftModifier)
        value |= scShift;
    if (modifiers & Qt::ControlModifier)
        value |= scCtrl;
    if (modifiers & Qt::AltModifier)
        value |= scAlt;
    return value;
}

QKeyCombination ShortCutToKeyCombination(quint16 AShortCut)
{
    // The mask strips the modifier flags: 0x4053 leaves 0x53, Key_S. Bits 0x0100 to 0x1000 are
    // ignored.
    const int key = VirtualKeyToQtKey(AShortCut & 0xFF);
    if (key == 0)
        return QKeyCombination();
    Qt::KeyboardModifiers modifiers;
    if (AShortCut & scShift)
        modifiers |= Qt::ShiftModifier;
    if (AShortCut & scCtrl)
        modifiers |= Qt::ControlModifier;
    if (AShortCut & scAlt)
        modifiers |= Qt::AltModifier;
    return QKeyCombination(modifiers, Qt::Key(key));
}
