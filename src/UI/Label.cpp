#include "UI/Label.h"

#include "UI/DesktopBrowser.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "core/ExceptionLogger.h"

#include <QFontMetrics>
#include <QMetaMethod>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace {

const TLogScope LabelLog{LogUIException, "UI.bpl", "RyUI_Edits", ""};

} // namespace

// ---- TRyLabel ---------------------------------------------------------------------------

bool TRyLabel::OwnsClicks() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TRyClickControl::Clicked));
}

TRyLabel::TRyLabel(QWidget *AParent) : TRyTextControl(AParent)
{
    resize(50, 20);
    setFocusPolicy(Qt::NoFocus);
}

void TRyLabel::SetIcon(const QIcon &AValue)
{
    FIcon = AValue;
    AdjustToContent();
    update();
}

void TRyLabel::SetAutoSize(bool AValue)
{
    if (FAutoSize == AValue)
        return;
    FAutoSize = AValue;
    AdjustToContent();
}

void TRyLabel::SetWordWrap(bool AValue)
{
    if (FWordWrap == AValue)
        return;
    FWordWrap = AValue;
    AdjustToContent();
    update();
}

int TRyLabel::TextLeft() const
{
    return FIcon.isNull() ? 0 : IconSpace;
}

QRect TRyLabel::WrappedRect(const QRect &ABox) const
{
    return QFontMetrics(TSkinHelper::MakeFont(Font()))
        .boundingRect(ABox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Caption());
}

int TRyLabel::IconHeight() const
{
    // An icon file carries a picture per screen density: the smallest is the icon's size.
    const QList<QSize> sizes = FIcon.availableSizes();
    if (sizes.isEmpty())
        return IconSize;
    return std::min_element(sizes.begin(), sizes.end(),
                            [](QSize a, QSize b) { return a.height() < b.height(); })
        ->height();
}

QSize TRyLabel::AutoSizeExtent() const
{
    if (Caption().isEmpty())
        return QSize(MinAutoSize, MinAutoSize);
    int width = TSkinHelper::GetTextWidth(Caption(), Font());
    int height = TSkinHelper::GetTextHeight(Caption(), Font());
    if (FWordWrap) {
        // The owner gives the width; the lines take the height they need.
        width = this->width() - TextLeft();
        height = std::max(height, WrappedRect(QRect(0, 0, width, 0)).height());
    }
    if (!FIcon.isNull()) {
        width += IconSpace;
        height = std::max(height, IconHeight());
    }
    return QSize(std::max(width, MinAutoSize), std::max(height, MinAutoSize));
}

QSize TRyLabel::sizeHint() const
{
    return FAutoSize ? AutoSizeExtent() : size();
}

void TRyLabel::AdjustToContent()
{
    updateGeometry();
    if (!FAutoSize)
        return;
    if (isVisible())
        resize(AutoSizeExtent());
    else
        FSizePending = true;
}

void TRyLabel::TextChanged()
{
    AdjustToContent();
    update();
}

void TRyLabel::showEvent(QShowEvent *AEvent)
{
    TRyTextControl::showEvent(AEvent);
    if (FAutoSize && FSizePending) {
        FSizePending = false;
        AdjustToContent();
        update();
    }
}

void TRyLabel::CustomPaint(QPainter &APainter, const QRect &)
{
    LabelLog.Guard("TRyLabel.CustomPaint", [&] {
        if (!FIcon.isNull())
            FIcon.paint(&APainter, QRect(0, (height() - IconSize) / 2, IconSize, IconSize));
        const int x = TextLeft();
        const TUIFont font = PaintFont(APainter, QRect(x, 0, width() - x, height()));
        if (FWordWrap) {
            // Line by line within the width, from the top.
            APainter.setFont(TSkinHelper::MakeFont(font));
            APainter.setPen(TSkinHelper::ToQColor(font.Color));
            APainter.drawText(QRect(x, 0, width() - x, height()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Caption());
            return;
        }
        const int y = (height() - TSkinHelper::GetTextHeight(Caption(), Font())) / 2;
        DrawTextHalo(APainter, Caption(), font, QRect(x, y, width() - x, height() - y));
        TSkinHelper::DrawText(APainter, Caption(), font, x, y);
    });
}

// ---- TRyLinkLabel -----------------------------------------------------------------------

TRyLinkLabel::TRyLinkLabel(QWidget *AParent) : TRyLabel(AParent)
{
    TUIFont font = Font();
    font.Color = FLinkColor;
    SetFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TRyLinkLabel::SetLinkColor(TColor AValue)
{
    if (FLinkColor == AValue)
        return;
    FLinkColor = AValue;
    update();
}

void TRyLinkLabel::SetShowUnderLine(bool AValue)
{
    if (FShowUnderLine == AValue)
        return;
    FShowUnderLine = AValue;
    update();
}

void TRyLinkLabel::DoMouseEnterEx()
{
    TUIFont font = Font();
    FStoredFontColor = font.Color;
    font.Color = FLinkColor;
    if (FShowUnderLine)
        font.Style |= fsUnderline;
    ChangeFontQuietly(font);
    update();
}

void TRyLinkLabel::DoMouseLeaveEx()
{
    TUIFont font = Font();
    font.Color = FStoredFontColor;
    if (FShowUnderLine)
        font.Style &= ~fsUnderline;
    ChangeFontQuietly(font);
    update();
}

QString TRyLinkLabel::LinkTarget(const QString &ACaption)
{
    if (ACaption.contains(u"http://") || ACaption.contains(u"https://"))
        return ACaption;
    return QStringLiteral("http://") + ACaption;
}

bool TRyLinkLabel::OpenLink(const QString &ATarget)
{
    // A caption is text from anywhere: only a web address goes to the desktop, never a file,
    // a program or another scheme's handler.
    const QUrl url(ATarget.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    return OpenInDesktopBrowser(url);
}

void TRyLinkLabel::Click()
{
    TRyLabel::Click();
    // A label whose owner answers its click opens what the owner asks, never its caption as
    // well: the caption is then a name ("点击修改个人信息"), not an address.
    static const QMetaMethod clicked = QMetaMethod::fromSignal(&TRyLinkLabel::Clicked);
    if (FAutoOpen && !isSignalConnected(clicked))
        OpenLink(LinkTarget(Caption()));
}

void TRyLinkLabel::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    TRyLabel::CustomPaint(APainter, ADrawRect);
    if (Focused()) {
        // The keyboard's place: a dotted line under the whole label.
        APainter.setPen(QPen(TSkinHelper::ToQColor(FLinkColor), 1, Qt::DotLine));
        APainter.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
}
