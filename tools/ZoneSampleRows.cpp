#include "ZoneSampleRows.h"

#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

const char16_t *const Surnames[] = {u"张", u"王", u"李", u"赵", u"陈",   u"刘",
                                    u"杨", u"黄", u"周", u"吴", u"欧阳", u"司马"};
const char16_t *const GivenNames[] = {u"伟", u"芳", u"娜", u"敏",   u"静",   u"丽强",
                                      u"磊", u"洋", u"艳", u"明月", u"晓东", u"秀英"};
const char16_t *const Groups[] = {u"我的好友", u"同事", u"市场部",
                                  u"研发中心", u"客户", u"华东区销售与渠道合作伙伴",
                                  u"家人",     u"同学"};
const char16_t *const Signatures[] = {u"今天下午三点开会，请准时参加。", u"出差中，有事请留言",
                                      u"", u"Working from the Shanghai office this week",
                                      u"新项目上线倒计时 3 天"};
// Face tiles: the design sheet's hues.
const QColor FaceColours[] = {QColor(0x25, 0x63, 0xEB), QColor(0x22, 0xA8, 0x61),
                              QColor(0xF0, 0xA0, 0x1F), QColor(0x8B, 0x5C, 0xF6),
                              QColor(0xE5, 0x48, 0x4D), QColor(0x0E, 0xA5, 0xB9)};
// Online, away, busy, quiet, offline.
const QColor StatusColours[] = {QColor(0x22, 0xA8, 0x61), QColor(0xF0, 0xA0, 0x1F),
                                QColor(0xE5, 0x48, 0x4D), QColor(0x8B, 0x5C, 0xF6),
                                QColor(0xA3, 0xAA, 0xB5)};

QString PersonName(int AIndex)
{
    QString name = QString::fromUtf16(Surnames[AIndex % std::size(Surnames)])
                   + QString::fromUtf16(GivenNames[(AIndex / 7) % std::size(GivenNames)]);
    if (AIndex % 23 == 5)
        name += QStringLiteral("（华东区渠道合作与客户成功部高级经理）");
    return name;
}

QColor WithAlpha(QColor AColour, int AAlpha)
{
    AColour.setAlpha(AAlpha);
    return AColour;
}

void DrawElided(QPainter &APainter, const QFont &AFont, const QColor &AColour, const QRect &ARect,
                const QString &AText)
{
    APainter.setFont(AFont);
    APainter.setPen(AColour);
    const QString text =
        QFontMetrics(AFont).elidedText(AText, Qt::ElideRight, std::max(ARect.width(), 0));
    APainter.drawText(ARect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void DrawFace(QPainter &APainter, const QRect &AFace, int AIndex, bool AOffline,
              const QColor &ASurface)
{
    QColor tile = FaceColours[AIndex % std::size(FaceColours)];
    if (AOffline)
        tile = QColor(qGray(tile.rgb()), qGray(tile.rgb()), qGray(tile.rgb()));
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(tile);
    APainter.drawEllipse(AFace);
    QFont font = TSkinHelper::MakeFont(UIFontName, AFace.height() / 2, {});
    APainter.setFont(font);
    APainter.setPen(Qt::white);
    APainter.drawText(AFace, Qt::AlignCenter, PersonName(AIndex).left(1));
    // The status mark, ringed in the surface colour so that it stands off the face.
    const int mark = AFace.height() >= 32 ? 10 : 8;
    const QRect dot(AFace.right() - mark + 2, AFace.bottom() - mark + 2, mark, mark);
    APainter.setBrush(ASurface);
    APainter.drawEllipse(dot.adjusted(-2, -2, 2, 2));
    APainter.setBrush(StatusColours[AIndex % std::size(StatusColours)]);
    APainter.drawEllipse(dot);
}

} // namespace

TZoneSamplePalette ZoneSamplePalette(const QColor &ASurface)
{
    const QColor accent(0x25, 0x63, 0xEB);
    if (qGray(ASurface.rgb()) < 128)
        return {QColor(0xE6, 0xE8, 0xEC), QColor(0x9A, 0xA3, 0xB2), QColor(255, 255, 255, 18),
                WithAlpha(accent, 110), QColor(0x5B, 0x8D, 0xF6)};
    return {QColor(0x1F, 0x23, 0x29), QColor(0x5E, 0x66, 0x73), QColor(0x3A, 0x41, 0x50, 20),
            WithAlpha(accent, 40), accent};
}

void FillSampleRoster(TRyZoneView *AView, int AGroups, int APeople)
{
    AView->BeginUpdate();
    TZoneList *list = AView->LockZoneList();
    int person = 0;
    for (int g = 0; g < AGroups; ++g) {
        TZone *group = list->Add();
        group->Tag = zskGroup;
        group->TagEx = g;
        group->SetHeight(28);
        group->SetZoneName(QString::fromUtf16(Groups[g % std::size(Groups)]));
        group->SetExpanded(true);
        for (int p = 0; p < APeople; ++p, ++person) {
            TZone *zone = group->ChildZones().Add();
            const bool large = g % 2 == 1;
            zone->Tag = large ? zskLarge : zskSmall;
            zone->TagEx = person;
            zone->SetHeight(large ? 52 : 32);
            zone->SetZoneName(PersonName(person));
            if (person % 37 == 3)
                zone->SetBlinking(true);
        }
    }
    AView->UnLockZoneList();
    AView->EndUpdate();
}

namespace {

// Whether the view has the focus, as its focus events say (the gallery sends them to views
// that are not in an active window).
class TFocusWatch : public QObject {
public:
    explicit TFocusWatch(QObject *AView) : QObject(AView) { AView->installEventFilter(this); }
    bool Focused = false;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::FocusIn)
            Focused = true;
        else if (AEvent->type() == QEvent::FocusOut)
            Focused = false;
        return false;
    }
};

} // namespace

void InstallSampleHandlers(TRyZoneView *AView, const TZoneSamplePalette &APalette)
{
    TZoneEvents &events = AView->Events();
    auto *focus = new TFocusWatch(AView);
    events.OnDrawZone = [AView, APalette, focus](QObject *, QPainter &APainter, TZone *AZone,
                                                 const QRect &ARect) {
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setRenderHint(QPainter::TextAntialiasing);
        // A disabled list fades as a whole.
        if (!AView->isEnabled())
            APainter.setOpacity(0.45);
        const QRectF plate = QRectF(ARect).adjusted(4.5, 1.5, -4.5, -1.5);
        APainter.setPen(Qt::NoPen);
        if (AZone->Selected()) {
            APainter.setBrush(APalette.Selected);
            APainter.drawRoundedRect(plate, 4, 4);
        } else if (AZone->MouseOver() || AZone->ShadeCount() > 0) {
            const int alpha = AZone->MouseOver()
                                  ? APalette.Hover.alpha()
                                  : APalette.Hover.alpha() * AZone->ShadeCount() / 10;
            APainter.setBrush(WithAlpha(APalette.Hover, alpha));
            APainter.drawRoundedRect(plate, 4, 4);
        }
        if (AZone->Selected() && focus->Focused) {
            APainter.setPen(QPen(APalette.Accent, 1));
            APainter.setBrush(Qt::NoBrush);
            APainter.drawRoundedRect(plate, 4, 4);
        }
        const QFont nameFont = TSkinHelper::MakeFont(UIFontName, 13, {});
        if (AZone->Tag == zskGroup) {
            // A chevron that turns down when the group is open.
            TSkinHelper::DrawChevron(APainter, QPointF(ARect.x() + 16, ARect.center().y() + 0.5),
                                     AZone->Expanded(), APalette.Muted);
            const int count = AZone->ChildZones().Count();
            const QString counter = QStringLiteral("%1/%2").arg(count * 3 / 5).arg(count);
            const QFont countFont = TSkinHelper::MakeFont(UIFontName, 12, {});
            const int counterWidth = TSkinHelper::GetTextWidth(counter, countFont);
            const QRect name(ARect.x() + 28, ARect.y(), ARect.width() - 28 - counterWidth - 16,
                             ARect.height());
            DrawElided(APainter, nameFont, APalette.Text, name, AZone->ZoneName());
            const int nameWidth =
                std::min(TSkinHelper::GetTextWidth(AZone->ZoneName(), nameFont), name.width());
            DrawElided(
                APainter, countFont, APalette.Muted,
                QRect(name.x() + nameWidth + 8, ARect.y(), counterWidth + 4, ARect.height()),
                counter);
            return;
        }
        // Handlers alternate the blink phase on each tick the view marks.
        if (AZone->BlinkRedraw())
            AZone->BlinkFlag = AZone->BlinkFlag ? 0 : 1;
        const bool large = AZone->Tag == zskLarge;
        const int faceSize = large ? 36 : 22;
        const QRect face(ARect.x() + 28, ARect.y() + (ARect.height() - faceSize) / 2, faceSize,
                         faceSize);
        const bool offline = AZone->TagEx % std::size(StatusColours) == 4;
        const QColor surface =
            qGray(APalette.Text.rgb()) > 128 ? QColor(0x18, 0x1A, 0x1F) : QColor(Qt::white);
        if (!(AZone->Blinking() && AZone->BlinkFlag))
            DrawFace(APainter, face, AZone->TagEx, offline, surface);
        const int textLeft = face.right() + 11;
        const int textWidth = ARect.right() - textLeft - 8;
        if (!large) {
            DrawElided(APainter, nameFont, APalette.Text,
                       QRect(textLeft, ARect.y(), textWidth, ARect.height()), AZone->ZoneName());
            return;
        }
        DrawElided(APainter, nameFont, APalette.Text,
                   QRect(textLeft, ARect.y() + 7, textWidth, 20), AZone->ZoneName());
        const QString signature =
            QString::fromUtf16(Signatures[AZone->TagEx % std::size(Signatures)]);
        DrawElided(APainter, TSkinHelper::MakeFont(UIFontName, 12, {}), APalette.Muted,
                   QRect(textLeft, ARect.y() + 27, textWidth, 18),
                   signature.isEmpty() ? QStringLiteral("这个人很懒，什么也没留下") : signature);
    };
    const auto toggleOrSelect = [](QObject *, TZone *AZone, const QRect &, int) {
        if (AZone->Tag == zskGroup)
            AZone->SetExpanded(!AZone->Expanded());
        else
            AZone->SetSelected(true);
    };
    events.OnClickZone = toggleOrSelect;
    events.OnDblClickZone = [](QObject *, TZone *AZone, const QRect &, int) {
        if (AZone->Tag == zskGroup)
            AZone->SetExpanded(!AZone->Expanded());
    };
}
