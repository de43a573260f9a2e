/*
 * Draws the rows of the conversation lists on top of a shared background. A zone that needs
 * painting arrives in OnDrawZone, which has the base class prepare the row and its palette and
 * then calls the owner's draw function. That function picks DrawFolder, DrawPerson or DrawPicture,
 * and the last two share FrameRect for the small frame and DrawTexts for the words beside it. The
 * class keeps no state of its own beyond the draw function, so whatever a row shows is passed in
 * at each paint.
 */
#include "conversations/ConversationRows.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/ZoneView.h"
#include "core/OtherUser.h"

#include <QPainterPath>

#include <mutex>

namespace {

// Without a resource manager this gives a null image, which DrawPicture tests for, so the row then
// shows its frame and text alone.
QImage PackImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QLatin1String(AName)) : QImage();
}

} // namespace

TConversationRows::TConversationRows(TRyZoneView *AView, const char *AUnit, const char *AClass,
                                     TDraw ADraw)
    : TZVS_Base(AView), FDraw(std::move(ADraw))
{
    SetLogNames(AUnit, AClass);
}

QImage TConversationRows::GroupPicture()
{
    return PackImage("GroupImages\\group_small.png");
}

QImage TConversationRows::RoomPicture()
{
    return PackImage("RoomImages\\room_small.png");
}

QImage TConversationRows::DepartPicture()
{
    return PackImage("DefaultFaces\\Depart.png");
}

void TConversationRows::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                                   const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
        // An empty std::function throws when called, so rows made without a draw function stop at
        // the background.
        if (FDraw)
            FDraw(APainter, AZone, ARect, APalette);
    });
}

QRect TConversationRows::FrameRect(const QRect &ARect, int AX) const
{
    // The corners are added on both sides and taken off again by the callers, which leaves 20 by
    // 20 pixels for the picture whatever the corner size. With a corner of 3 the side is 26, and
    // in a 30-pixel row the frame starts (30 - 26) / 2 = 2 pixels below the top.
    const int side = 2 * FrameCornerSize() + 20;
    return QRect(AX, ARect.top() + (ARect.height() - side) / 2, side, side);
}

void TConversationRows::DrawTexts(QPainter &APainter, const QRect &ARect, int ALeft,
                                  const QString &AText, const QString &ASecond,
                                  const TListPalette &APalette, const QString &ABelow) const
{
    // Two lines share the row: 12 pixels above, 11 below, each centred in its own band and
    // free to reach a pixel past it, so that neither is cut in a 30-pixel row.
    const bool twoLines = !ABelow.isEmpty();
    const int flags = Qt::AlignVCenter | (twoLines ? int(Qt::TextDontClip) : 0);
    // The upper band covers pixels 2 to 15 of the row and the lower one 16 to 28, so in a 30-pixel
    // row they neither overlap nor leave it.
    const QRect upper = twoLines ? QRect(ALeft, ARect.top() + 2, ARect.right() - 2 - ALeft, 14)
                                 : QRect(ALeft, ARect.top(), ARect.right() - 2 - ALeft,
                                         ARect.height());
    DrawRowText(APainter, AText, 12, APalette.Text, upper, flags);
    if (twoLines)
        DrawRowText(APainter, ABelow, 11, APalette.Muted,
                    QRect(ALeft, ARect.top() + 16, ARect.right() - 2 - ALeft, 13), flags);
    if (ASecond.isEmpty())
        return;
    // The second text starts 6 pixels after the measured end of the first. When the first already
    // fills the row, the width left would be zero or negative, and the second is left out.
    const int after = ALeft + TextWidth(AText, 12) + 6;
    if (after < ARect.right() - 2)
        DrawRowText(APainter, ASecond, 12, APalette.Muted,
                    QRect(after, upper.top(), ARect.right() - 2 - after, upper.height()), flags);
}

void TConversationRows::DrawFolder(QPainter &APainter, TZone *AZone, const QRect &ARect, int AX,
                                   bool AArrow, const QString &ACount,
                                   const TListPalette &APalette) const
{
    int left = AX;
    if (AArrow) {
        DrawArrow(APainter, AX, ARect.top() + (ARect.height() - 16) / 2, AZone->Expanded(),
                  APalette);
        // The arrow is 16 pixels wide, and the name moves right by as much; without an arrow the
        // name starts at AX itself.
        left += 16;
    }
    const QRect text(left, ARect.top(), ARect.right() - 2 - left, ARect.height());
    DrawRowText(APainter, AZone->ZoneName(), 12, APalette.Text, text, Qt::AlignVCenter);
    if (ACount.isEmpty())
        return;
    // The count follows the name at 4 pixels. A long name can push it past the row's edge, where
    // the width would turn negative, so it is held at 0.
    const int after = left + TextWidth(AZone->ZoneName(), 12) + 4;
    DrawRowText(APainter, u'[' + ACount + u']', 11, APalette.Muted,
                QRect(after, ARect.top(), std::max(0, ARect.right() - 2 - after), ARect.height()),
                Qt::AlignVCenter);
}

void TConversationRows::DrawPerson(QPainter &APainter, TZone *AZone, const QRect &ARect, int AX,
                                   TOtherUser *AUser, bool AGreyOffline, const QString &AText,
                                   const QString &ASecond, const TListPalette &APalette,
                                   const QString &ABelow)
{
    const QRect frame = FrameRect(ARect, AX);
    DrawFrame(APainter, frame, false, AZone->Selected(), APalette);
    const QRect face = frame.adjusted(FrameCornerSize(), FrameCornerSize(), -FrameCornerSize(),
                                      -FrameCornerSize());
    if (AUser && AGreyOffline) {
        DrawFace(APainter, AUser, face, false, AZone->Selected());
    } else if (AUser) {
        // The history's lists show every face in colour: a stored conversation is not about
        // who is online now.
        QImage picture;
        {
            // The lock covers only the copy of the image. QImage shares its data by reference
            // count, so the copy is cheap and stays valid while it is painted after the lock is
            // released.
            std::lock_guard lock(UserCacheLock());
            if (AUser->FaceIamgeGetted())
                picture = AUser->SourceFaceImage();
        }
        if (picture.isNull() && ResourceManager)
            picture = AUser->Sex() == usWomen ? ResourceManager->Women_Small()
                                              : ResourceManager->Man_Small();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(face), 3, 3);
        APainter.save();
        // IntersectClip keeps the clip already set on the painter in force, so the face cannot
        // spill outside it. The restore below removes the rounded clip again before the texts are
        // drawn.
        APainter.setClipPath(clip, Qt::IntersectClip);
        APainter.drawImage(face, picture);
        APainter.restore();
    }
    // QRect::right() is the last pixel inside the frame, so the 1 steps out of it and the 8 is the
    // gap before the text.
    DrawTexts(APainter, ARect, frame.right() + 1 + 8, AText, ASecond, APalette, ABelow);
}

void TConversationRows::DrawPicture(QPainter &APainter, TZone *AZone, const QRect &ARect, int AX,
                                    const QImage &APicture, const QString &AText,
                                    const QString &ASecond, const TListPalette &APalette) const
{
    const QRect frame = FrameRect(ARect, AX);
    DrawFrame(APainter, frame, false, AZone->Selected(), APalette);
    const QRect picture = frame.adjusted(FrameCornerSize(), FrameCornerSize(), -FrameCornerSize(),
                                         -FrameCornerSize());
    // A picture, not a glyph: in its own colours on light and dark rows alike, so that a
    // group and a room tell apart.
    if (!APicture.isNull())
        APainter.drawImage(picture, APicture);
    DrawTexts(APainter, ARect, frame.right() + 1 + 8, AText, ASecond, APalette);
}
