// Menus and lists as the gallery and the popup tests show them: a context menu of a contact
// with icons, checks, a disabled item, separators, a child menu of statuses and a long Chinese
// caption, and a drop-down list of departments; each grabbed open, at its place on screen.
#pragma once

#include <QImage>
#include <QPoint>

class TRyPopupMenu;

// Fills AMenu's items; ADark picks the icons drawn for dark surfaces.
void FillSampleMenu(TRyPopupMenu *AMenu, bool ADark);
// Makes AMenu's forms draw off the screen (only their pictures are wanted).
void KeepSampleMenuOffScreen(TRyPopupMenu *AMenu);
// Opens AMenu at AAt and, with AOpenChild, the child menu of its statuses through the
// keyboard; the picture shows every open form over ABackdrop's colour.
QImage GrabOpenSampleMenu(TRyPopupMenu *AMenu, const QPoint &AAt, bool AOpenChild,
                          const QColor &ABackdrop);
// A drop-down list of 12 departments under a 200-pixel box, with the pointer on its third row
// when AHover; freed after the picture is taken.
QImage GrabSampleList(bool AHover, const QColor &ABackdrop);
