// What every page of the gallery shares: the themes as the gallery keeps them, the states a
// control is shown in, an entry of the gallery, and the helpers that make cells of them.
// Each page (boxes, small controls, buttons and page controls) lives in its own source and
// hands the gallery its entries.
#pragma once

#include "UI/SkinForms.h"
#include "UI/SkinHelper.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include <functional>
#include <vector>

class QWidget;
class TRyCustomControl;

namespace Gallery {

// A theme as the gallery keeps it: the skin manager holds only the current one.
struct TGalleryTheme {
    QString Name;
    QString Key;
    QImage NormalBackground, MainBackground, SubBackground;
    QColor MainTextColor;
};

enum TGalleryState { gsNormal, gsHover, gsPressed, gsFocused, gsDisabled };
inline const char *const StateNames[] = {"normal", "hover", "pressed", "focused", "disabled"};

// One control of the toolkit: how to make a cell of it under a theme, and its states.
struct TGalleryEntry {
    const char *Name;
    std::vector<TGalleryState> States;
    std::function<QWidget *(const TGalleryTheme &, TGalleryState)> Make;
};

// The colour of a background picture near its left edge at the given height, or its last row.
QColor PanelColour(const QImage &ABackground, int AY);

// A cell: a skinned, opaque panel showing a cut of one of the theme's window backgrounds, so
// transparent controls on it are seen over the skin's picture.
TRyCustomControl *MakePanel(const QImage &ABackground, QPoint AFrom, QSize ASize);

// Brings a control into a state through the events a user's mouse and keyboard send.
void EnterState(QWidget *AControl, TGalleryState AState);

// A window as a cell: the theme becomes the skin manager's (windows draw from it), the window
// is brought into the state by the mouse on its close button and painted into a picture.
QWidget *WindowCell(const TGalleryTheme &ATheme, TGalleryState AState,
                    const std::function<QWidget *()> &AMake);

// The program's resource pack, loaded once (pictures, emotions, the viewer's buttons).
void LoadPackOnce();

template <typename TForm>
std::function<QWidget *(const TGalleryTheme &, TGalleryState)>
MakeForm(const char *ATitle, QSize ASize, const char *ABody = nullptr,
         TBorderIcons AIcons = biSystemMenu | biMinimize | biMaximize)
{
    return [=](const TGalleryTheme &ATheme, TGalleryState AState) -> QWidget * {
        return WindowCell(ATheme, AState, [&]() -> QWidget * {
            auto *form = new TForm;
            form->setWindowTitle(QString::fromUtf8(ATitle));
            form->resize(ASize);
            form->ResetBorderIcons(AIcons);
            if (ABody) {
                auto *layout = new QVBoxLayout(form);
                auto *label = new QLabel(QString::fromUtf8(ABody));
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignCenter);
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText,
                                 TSkinHelper::ToQColor(TSkinHelper::GetBestTextColor(
                                     ATheme.NormalBackground.pixelColor(4, 60))));
                label->setPalette(palette);
                layout->addWidget(label);
            }
            return form;
        });
    };
}

// The pages of the gallery, in the order they are shown.
std::vector<TGalleryEntry> BoxEntries();
std::vector<TGalleryEntry> ControlEntries();
std::vector<TGalleryEntry> PageEntries();

} // namespace Gallery
