// A section's heading in a dialog: its caption, then a thin line in the theme colour that
// fades out towards the right edge.
#pragma once

#include "UI/FontString.h"
#include "UI/Panel.h"

class TRyGroupTitlePanel : public TRyPanel {
    Q_OBJECT

public:
    explicit TRyGroupTitlePanel(QWidget *AParent = nullptr);
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    void SetFont(const TUIFont &AValue);
    // Where the caption begins, and the room between the caption and the line.
    void SetCaptionLeft(int AValue);
    void SetLineGap(int AValue);

private:
    void PaintTitle(QPainter &APainter, const QRect &ARect);

    QString FCaption;
    TUIFont FFont;
    int FCaptionLeft = 12;
    int FLineGap = 20;
};
