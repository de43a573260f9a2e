#include "UI/QtDialogLook.h"

#include "UI/BaseSkinForm.h"
#include "UI/Palette.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QPalette>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace {

// The file list's columns: the name takes what the others leave.
enum TColumn { fcName, fcSize, fcType, fcDate };

// Watches the application's windows for Qt's dialogs as they show.
class TQtDialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Show
            && (qobject_cast<QFileDialog *>(AWatched) || qobject_cast<QColorDialog *>(AWatched)))
            DressQtDialog(*static_cast<QDialog *>(AWatched));
        return QObject::eventFilter(AWatched, AEvent);
    }
};

// Dates, sizes and types written whole, the name column taking the rest of the width, and the
// dialog wide enough for a name beside them (as the screen allows).
void FitFileColumns(QFileDialog &ADialog)
{
    auto *list = ADialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list)
        return;
    QHeaderView *header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(fcName, QHeaderView::Stretch);
    for (const int column : {fcSize, fcType, fcDate})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    constexpr int Wanted = 760;
    const QScreen *screen = ADialog.screen();
    const int room = screen ? screen->availableGeometry().width() : Wanted;
    ADialog.resize(std::max(ADialog.width(), std::min(Wanted, room)), ADialog.height());
}

} // namespace

QPalette QtDialogPalette()
{
    if (!DarkWindowSurface())
        return QApplication::palette();
    const TPalette &dark = DarkPalette();
    const QColor surface = SkinWindowSurface();
    // A field is the surface lifted a little, as the skinned fields are.
    const QColor field = surface.lighter(125);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::WindowText, dark.Text);
    palette.setColor(QPalette::Base, field);
    palette.setColor(QPalette::AlternateBase, field.lighter(110));
    palette.setColor(QPalette::Text, dark.Text);
    palette.setColor(QPalette::BrightText, dark.Text);
    palette.setColor(QPalette::Button, surface.lighter(160));
    palette.setColor(QPalette::ButtonText, dark.Text);
    palette.setColor(QPalette::ToolTipBase, field);
    palette.setColor(QPalette::ToolTipText, dark.Text);
    palette.setColor(QPalette::PlaceholderText, dark.InputHint);
    palette.setColor(QPalette::Link, dark.Link);
    palette.setColor(QPalette::LinkVisited, dark.Link);
    // A selection's plate deep enough for its light letters.
    constexpr double TextContrast = 4.5;
    palette.setColor(QPalette::Highlight, PlateFor(dark.TextOnAccent, dark.Accent, TextContrast));
    palette.setColor(QPalette::HighlightedText, dark.TextOnAccent);
    // The style's frames and bevels from the surface.
    palette.setColor(QPalette::Light, surface.lighter(200));
    palette.setColor(QPalette::Midlight, surface.lighter(170));
    palette.setColor(QPalette::Mid, surface.lighter(140));
    palette.setColor(QPalette::Dark, surface.darker(130));
    palette.setColor(QPalette::Shadow, surface.darker(200));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dark.TextDisabled);
    return palette;
}

void DressQtDialog(QDialog &ADialog)
{
    ADialog.setPalette(QtDialogPalette());
    if (auto *files = qobject_cast<QFileDialog *>(&ADialog))
        FitFileColumns(*files);
}

void FollowThemeInQtDialogs()
{
    const QString name = QStringLiteral("qtDialogWatch");
    if (qApp->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *watch = new TQtDialogWatch(qApp);
    watch->setObjectName(name);
    qApp->installEventFilter(watch);
}
