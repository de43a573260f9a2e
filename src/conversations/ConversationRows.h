// The rows of the lists that name conversations (the lookup popup, the message manager's tree,
// recent list and search results): sections, folders, people, groups and rooms, drawn the
// way the roster lists draw them. The owner fills the zones and says how each one is drawn.
#pragma once

#include "listviews/ZVS_Base.h"

#include <functional>

class TRyZoneView;

class TConversationRows : public TZVS_Base {
public:
    // Draws one zone over the background the rows share.
    using TDraw = std::function<void(QPainter &APainter, TZone *AZone, const QRect &ARect,
                                     const TListPalette &APalette)>;

    // The owner attaches the rows with SetZoneView once it has set the view's own handlers,
    // which the rows then call first.
    TConversationRows(TRyZoneView *AView, const char *AUnit, const char *AClass, TDraw ADraw);

    // A section or folder: its arrow at AX (none when AArrow is false), then the name and,
    // when not empty, a count in brackets in a smaller size.
    void DrawFolder(QPainter &APainter, TZone *AZone, const QRect &ARect, int AX, bool AArrow,
                    const QString &ACount, const TListPalette &APalette) const;
    // A person: the small frame at (AX, top + 2) with the face inside (grey when AGreyOffline
    // and the user is offline or hidden), then the text from AX + 28; with ABelow, the text
    // and the second take the upper line and ABelow the lower one.
    void DrawPerson(QPainter &APainter, TZone *AZone, const QRect &ARect, int AX,
                    TOtherUser *AUser, bool AGreyOffline, const QString &AText,
                    const QString &ASecond, const TListPalette &APalette,
                    const QString &ABelow = QString());
    // A group, room or department: the frame with a picture, then the text from AX + 28.
    void DrawPicture(QPainter &APainter, TZone *AZone, const QRect &ARect, int AX,
                     const QImage &APicture, const QString &AText, const QString &ASecond,
                     const TListPalette &APalette) const;

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;

    // The pictures of the pack the rows show.
    static QImage GroupPicture();
    static QImage RoomPicture();
    static QImage DepartPicture();

private:
    // The main text, then the second in the muted colour right after it, both cut at the
    // row's right edge less 2; a text below them takes a second line, smaller and muted.
    void DrawTexts(QPainter &APainter, const QRect &ARect, int ALeft, const QString &AText,
                   const QString &ASecond, const TListPalette &APalette,
                   const QString &ABelow = QString()) const;
    QRect FrameRect(const QRect &ARect, int AX) const;

    TDraw FDraw;
};
