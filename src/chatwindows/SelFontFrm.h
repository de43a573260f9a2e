// The font picker: the one-line popup above a conversation window's font button in which the
// user chooses the family, colour, size, bold, italic and underline of the input box. Every
// change is told at once through OnChange; the window makes it the chat font.
#pragma once

#include "UI/FontString.h"
#include "UI/PopupForms.h"

#include <QStringList>

#include <functional>

class TRyComboBox;
class TRySpeedButton;

class TfrmSelFont : public TRySkinPopupForm {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 375;
    static constexpr int ClientHeight = 39;
    static constexpr int MaxSize = 22;

    explicit TfrmSelFont(QWidget *AOwner = nullptr);

    // The 42 colours of the colour box, in list order (platform colour values).
    static const QList<TColor> &FontColors();
    // The colour box's text for a colour ("#RRGGBB") and back.
    static QString ColorText(TColor AColor);
    static TColor ColorOfText(const QString &AText);

    // Shows a font in the controls without telling anyone.
    void SetSelectedFont(const TUIFont &AFont);
    const TUIFont &SelectedFont() const { return FSelectedFont; }
    // Rewrites the selected font from the controls (a strike-out is dropped).
    void WriteToSelectedFont();
    bool IsLoadingData() const { return FIsLoadingData; }

    std::function<void(TfrmSelFont *ASender)> OnChange;

    void WillClose() override;

    TRyComboBox *cbFontName = nullptr;
    TRyComboBox *cbFontColor = nullptr;
    TRyComboBox *cbFontSize = nullptr;
    TRySpeedButton *btnFontStyle_B = nullptr;
    TRySpeedButton *btnFontStyle_I = nullptr;
    TRySpeedButton *btnFontStyle_U = nullptr;

private:
    void FormCreate();
    void ControlChanged();

    bool FIsLoadingData = true;
    TUIFont FSelectedFont;
};
