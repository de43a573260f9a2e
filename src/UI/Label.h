// The skinned label: an optional 16-pixel icon and a caption over the skin's background,
// sized to what it shows; and the link label, which looks like a link under the mouse and
// opens its caption in the browser when clicked.
#pragma once

#include "UI/ControlsCommon.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"

#include <QIcon>

class TRyLabel : public TRyTextControl {
    Q_OBJECT

public:
    static constexpr int MinAutoSize = 20;
    static constexpr int IconSize = 16;
    // Room the icon takes before the caption.
    static constexpr int IconSpace = 18;

    explicit TRyLabel(QWidget *AParent = nullptr);

    // The label keeps its own copy; the caller keeps its icon.
    const QIcon &Icon() const { return FIcon; }
    void SetIcon(const QIcon &AValue);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue);
    // A caption that wraps onto as many lines as it needs within the label's width (a long
    // sentence in a narrow window); an auto-sized label then keeps its width and takes the
    // height of its lines.
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool AValue);
    // The size the caption and the icon need, never below 20 by 20.
    QSize AutoSizeExtent() const;
    QSize sizeHint() const override;

protected:
    void TextChanged() override;
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void showEvent(QShowEvent *AEvent) override;
    // A caption nobody clicks is part of the surface it is written on.
    bool OwnsClicks() const override;

private:
    // Takes the auto size while the label is showing.
    void AdjustToContent();
    int IconHeight() const;
    // Where the caption starts, right of the icon.
    int TextLeft() const;
    // The box the caption's wrapped lines take from ABox's top left.
    QRect WrappedRect(const QRect &ABox) const;

    QIcon FIcon;
    bool FAutoSize = true;
    bool FWordWrap = false;
    // A size that waits for the next show: the content changed while the label was hidden.
    bool FSizePending = true;
};

class TRyLinkLabel : public TRyLabel {
    Q_OBJECT

public:
    // A blue (0xBBGGRR), also the font's colour at creation.
    static inline const TColor DefaultLinkColor = TSkinHelper::FromQColor(LightPalette().Link);

    explicit TRyLinkLabel(QWidget *AParent = nullptr);

    TColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(TColor AValue);
    bool ShowUnderLine() const { return FShowUnderLine; }
    void SetShowUnderLine(bool AValue);
    bool AutoOpen() const { return FAutoOpen; }
    void SetAutoOpen(bool AValue) { FAutoOpen = AValue; }
    // The address a click opens: the caption, with "http://" put in front when it names no
    // web address. Only http and https addresses are ever opened.
    static QString LinkTarget(const QString &ACaption);
    static bool OpenLink(const QString &ATarget);

protected:
    void Click() override;
    bool OwnsClicks() const override { return true; }
    void DoMouseEnterEx() override;
    void DoMouseLeaveEx() override;
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;

private:
    TColor FLinkColor = DefaultLinkColor;
    bool FShowUnderLine = true;
    bool FAutoOpen = true;
    TColor FStoredFontColor = 0;
};
