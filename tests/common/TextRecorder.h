// A paint device that keeps the text runs painted on it, in painting order, with whether each
// was laid out right to left: what a person would read of a row, a label or a whole window
// rendered onto it.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>

#include <algorithm>
#include <vector>

class TextRecorder : public QPaintDevice {
public:
    struct TRun {
        QString Text;
        bool RightToLeft = false;
        // Where the run was painted: its left edge, its baseline and its width.
        qreal Left = 0;
        qreal Baseline = 0;
        qreal Width = 0;
    };
    std::vector<TRun> Runs;

    explicit TextRecorder(QSize ASize = QSize(600, 100)) : FSize(ASize) {}

    QPaintEngine *paintEngine() const override { return &FEngine; }

    // Everything painted, joined.
    QString All() const
    {
        QString all;
        for (const TRun &run : Runs)
            all += run.Text;
        return all;
    }
    bool AnyRightToLeft() const
    {
        return std::any_of(Runs.begin(), Runs.end(), [](const TRun &r) { return r.RightToLeft; });
    }

protected:
    int metric(PaintDeviceMetric AMetric) const override
    {
        switch (AMetric) {
        case PdmWidth:
            return FSize.width();
        case PdmHeight:
            return FSize.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Every feature, so that text under a transformation or a clip reaches the engine
        // as text rather than as outlines.
        explicit Engine(TextRecorder *AOwner) : QPaintEngine(AllFeatures), FOwner(AOwner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        // Shapes and pictures leave nothing to read; the engine's own fallbacks would call one
        // another without end.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &,
                       Qt::ImageConversionFlags) override
        {
        }
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawEllipse(const QRectF &) override {}
        void drawPoints(const QPointF *, int) override {}
        void drawTextItem(const QPointF &APoint, const QTextItem &AItem) override
        {
            FOwner->Runs.push_back({AItem.text(),
                                    bool(AItem.renderFlags() & QTextItem::RightToLeft), APoint.x(),
                                    APoint.y(), AItem.width()});
        }
        Type type() const override { return User; }

    private:
        TextRecorder *FOwner;
    };
    QSize FSize;
    mutable Engine FEngine{this};
};
