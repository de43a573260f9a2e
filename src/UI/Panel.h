// The toolkit's plain container: it shows its background (the parent's skin when transparent)
// and whatever its custom-paint handler draws, and holds child controls.
#pragma once

#include "UI/CustomControl.h"

class TRyPanel : public TRyCustomControl {
    Q_OBJECT

public:
    explicit TRyPanel(QWidget *AParent = nullptr);

    const TCustomPaintEvent &OnCustomPaint() const { return FOnCustomPaint; }
    void SetOnCustomPaint(TCustomPaintEvent AEvent);

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    bool OwnsClicks() const override { return false; }

private:
    TCustomPaintEvent FOnCustomPaint;
};
