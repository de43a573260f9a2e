// Framed edits: the platform's single-line edit, multi-line edit and key-combination field
// inside a one-pixel frame in the theme colour, lit while the mouse is over the control or it
// has the focus and grey while disabled. The single-line edit adds a grey prompt shown while
// it is empty and unfocused, and a transparent mode over the parent's skinned background.
#pragma once

#include "UI/FontString.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>

class QPainter;

// How a frame looks: disabled beats everything; read-only keeps the plain look under the
// mouse and with the focus.
enum TEditFrameLook { eflPlain, eflActive, eflDisabled };
TEditFrameLook EditFrameLook(bool AEnabled, bool AHovered, bool AFocused, bool AReadOnly);
// The frame in a control of ASize: the open-cornered outer line when active, the gradient
// ring one pixel in; with AFillField the field inside the ring is filled white.
void DrawEditFrame(QPainter &APainter, QSize ASize, TEditFrameLook ALook, bool AFillField);

// The colour properties every framed control keeps for its callers; the frame itself takes
// the theme's colour.
struct TEditColours {
    TColor BorderColor = TSkinHelper::FromQColor(LightPalette().EditBorder);
    TColor BorderActiveColor = TSkinHelper::FromQColor(LightPalette().EditBorderActive);
    TColor HighLightColor = TSkinHelper::FromQColor(LightPalette().EditHighlight);
    bool operator==(const TEditColours &) const = default;
};

// The pointer and focus state of a framed control, followed from the events it receives.
struct TEditFrameTracker {
    bool IsMouseEnter = false;
    bool Focused = false;
    // Takes in what AEvent changes; true when the frame must be repainted.
    bool Track(const QEvent *AEvent);
};

class TRyEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TRyEdit(QWidget *AParent = nullptr);

    // Stored for the owner; a change repaints, nothing more.
    const TEditColours &Colours() const { return FColours; }
    void SetColours(const TEditColours &AValue);
    bool BorderEanbled() const { return FBorderEanbled; }
    void SetBorderEanbled(bool AValue);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool AValue);
    // A field that must be filled: its field is tinted while it can be typed into.
    bool Required() const { return FRequired; }
    void SetRequired(bool AValue);
    const QString &InputHint() const { return FInputHint; }
    void SetInputHint(const QString &AValue);
    bool IsMouseEnter() const { return FTracker.IsMouseEnter; }
    // The keyboard's focus is here (from the focus events the control received).
    bool Focused() const { return FTracker.Focused; }
    // Neither read-only nor disabled: what a person can type into.
    bool Editable() const { return isEnabled() && !isReadOnly(); }
    // The look the frame has now (for the owner and for tests).
    TEditFrameLook FrameLook() const;
    // Whether the frame and its field are drawn.
    bool HasFrame() const { return FBorderEanbled && !FTransparent; }
    // A field that shows a file's path: while it does not have the focus and the path is
    // wider than the field, the folders are shortened in the middle so that the file name
    // stays whole; the whole path is the field's tool tip.
    bool ElidePath() const { return FElidePath; }
    void SetElidePath(bool AValue);
    // The text as the field shows it now (the shortened path, or the text itself).
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void ApplyLook();
    void DrawInputHint(QPainter &APainter);
    QRect TextField() const;

    TEditColours FColours;
    bool FBorderEanbled = true;
    bool FTransparent = false;
    bool FRequired = false;
    TEditFrameTracker FTracker;
    QString FInputHint;
    bool FElidePath = false;
};

class TRyMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TRyMemo(QWidget *AParent = nullptr);

    // Stored for the owner; a change repaints, nothing more.
    const TEditColours &Colours() const { return FColours; }
    void SetColours(const TEditColours &AValue);
    bool BorderEanbled() const { return FBorderEanbled; }
    void SetBorderEanbled(bool AValue);
    bool IsMouseEnter() const { return FTracker.IsMouseEnter; }
    // The keyboard's focus is here (from the focus events the control received).
    bool Focused() const { return FTracker.Focused; }
    TEditFrameLook FrameLook() const;

protected:
    bool event(QEvent *AEvent) override;

private:
    TEditColours FColours;
    bool FBorderEanbled = true;
    TEditFrameTracker FTracker;
};

// A field that records one key combination (a hot key).
class TRyHotKey : public QKeySequenceEdit {
    Q_OBJECT

public:
    explicit TRyHotKey(QWidget *AParent = nullptr);

    // The recorded combination: one key with its modifiers, or none.
    QKeyCombination HotKey() const;
    void SetHotKey(QKeyCombination AValue);
    // Stored for the owner; a change repaints, nothing more.
    const TEditColours &Colours() const { return FColours; }
    void SetColours(const TEditColours &AValue);
    bool BorderEanbled() const { return FBorderEanbled; }
    void SetBorderEanbled(bool AValue);
    bool IsMouseEnter() const { return FTracker.IsMouseEnter; }
    // The keyboard's focus is here (from the focus events the control received).
    bool Focused() const { return FTracker.Focused; }
    TEditFrameLook FrameLook() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    bool event(QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    QLineEdit *FField = nullptr;
    TEditColours FColours;
    bool FBorderEanbled = true;
    TEditFrameTracker FTracker;
};
