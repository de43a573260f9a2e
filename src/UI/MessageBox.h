// Modal skinned message box: one sentence, an optional icon and one or two buttons.
#pragma once

#include "UI/ModalResult.h"
#include "UI/SkinForms.h"
#include "core/FileWrite.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

enum TRyMessageBoxType { mbtOK, mbtOKCancel, mbtYesNo };
enum TRyMessageBoxImage { mbiNone, mbiWarning, mbiOK };
// The button Enter presses: the first, or the second where the first would lose something
// the person may not mean to give up.
enum TRyMessageBoxDefault { mbdFirst, mbdSecond };

// Shows the box modally and returns the button that closed it: mrOK for the first button of
// mbtOK and mbtOKCancel, mrYes for that of mbtYesNo, mrCancel / mrNo for the second button;
// 0 when the box could not be built or shown.
int RyMessageBox(const QString &AText, TRyMessageBoxType AType = mbtOK,
                 TRyMessageBoxImage AImage = mbiNone, TRyMessageBoxDefault ADefault = mbdFirst);
// The same with the form's background colour set before it is shown.
int RyMessageBox(const QString &AText, const QColor &AColor, TRyMessageBoxType AType,
                 TRyMessageBoxImage AImage);

// True when the file was written; otherwise tells the person AFailed with the cause (a warning
// box) and answers false.
bool CheckWritten(const TFileWrite &AWrite, const QString &AFailed);
// The same for a settings write: "设置未能保存！" with the cause.
bool CheckSettingsWritten(const TFileWrite &AWrite);

class TRyButton;
class TRyImageBox;
class TRyLabel;

// A picture of the program's own resources by name, at the screen's density when the pack
// has it; null when missing (a failure to read it is logged).
QImage GetImageFormResource(const QString &AName, qreal ADevicePixelRatio = 1);

// What the message box and the input box share: a tool window that stays on top, cannot be
// resized, shows only the close button, stands in the middle of the screen, and is worked
// with the keyboard: Enter presses the focused button, or the default one (the first unless
// the box says otherwise), Escape closes the box as its close button does.
class TRyBoxForm : public TRyToolForm {
    Q_OBJECT

public:
    explicit TRyBoxForm(QWidget *AParent = nullptr);

    TRyButton *Button1() const { return FButton1; }
    TRyButton *Button2() const { return FButton2; }
    // The button Enter presses when no button has the focus.
    TRyButton *DefaultButton() const { return FDefaultButton ? FDefaultButton : FButton1; }
    // Moves the box to the middle of its screen's available area.
    void CentreOnScreen();

protected:
    // A 70 by 22 button at (AX, AY) that ends the box with AResult.
    TRyButton *AddButton(const QString &ACaption, int AX, int AY, int AResult);
    // A label at (AX, AY) in a colour that reads on the theme's window surface; the first
    // becomes FLabel.
    TRyLabel *AddLabel(const QString &ACaption, int AX, int AY);

    void ChangeSkinTheme() override;
    void keyPressEvent(QKeyEvent *AEvent) override;

    TRyButton *FButton1 = nullptr;
    TRyButton *FButton2 = nullptr;
    TRyButton *FDefaultButton = nullptr;
    TRyLabel *FLabel = nullptr;

private:
    void ColourLabels();
};

class TfrmMessageBox : public TRyBoxForm {
    Q_OBJECT

public:
    // Room around the sentence: 40 on either side, 40 more for the icon; 90 for title,
    // margins and buttons below a sentence of at least 60.
    static constexpr int MinTextWidth = 200;
    static constexpr int MinTextHeight = 60;
    static constexpr int IconSize = 40;
    // Where the sentence begins, below the title.
    static constexpr int TextTop = 25 + 40;

    explicit TfrmMessageBox(QWidget *AParent = nullptr);

    // Builds the content: the form sized to the sentence, the icon, the label, the buttons,
    // the default one holding the focus.
    void Init(TRyMessageBoxType AType, TRyMessageBoxImage AImage, const QString &AText,
              TRyMessageBoxDefault ADefault = mbdFirst);
    // The size of the box for a sentence measuring ATextSize.
    static QSize BoxSizeFor(QSize ATextSize, bool AWithImage);
    // The sentence's lines: one for each line break, and a line too wide broken further.
    static QStringList BreakSentence(const QString &AText, const QFont &AFont, int AMaxWidth);
    // The widest sentence that keeps the box inside the screen.
    int MaxTextWidth(bool AWithImage) const;

    TRyMessageBoxType Type() const { return FType; }
    TRyMessageBoxImage Image() const { return FImage; }
    const QString &Text() const { return FText; }
    // The sentence's first line.
    TRyLabel *Label() const { return FLabel; }
    TRyImageBox *ImageBox() const { return FImageBox; }

private:
    TRyMessageBoxType FType = mbtOK;
    TRyMessageBoxImage FImage = mbiNone;
    QString FText;
    TRyImageBox *FImageBox = nullptr;
    QImage FGPBitmap_OK, FGPBitmap_Warning, FGPBitmap_Question, FGPBitmap_Error;
};
