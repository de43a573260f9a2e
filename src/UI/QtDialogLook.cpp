#include "UI/QtDialogLook.h"

#include "UI/BaseSkinForm.h"
#include "UI/GlyphInk.h"
#include "UI/Palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

namespace {

// The file list's columns: the name takes what the others leave.
enum TColumn { fcName, fcSize, fcType, fcDate };

// Qt's own dialogs: the file and colour dialogs, and the message boxes they open (a file
// that was not found).
bool IsQtDialog(QObject *AObject)
{
    if (qobject_cast<QFileDialog *>(AObject) || qobject_cast<QColorDialog *>(AObject))
        return true;
    auto *box = qobject_cast<QMessageBox *>(AObject);
    QWidget *owner = box ? box->parentWidget() : nullptr;
    return owner && (qobject_cast<QFileDialog *>(owner->window())
                     || qobject_cast<QColorDialog *>(owner->window()));
}

// Watches the application's windows for Qt's dialogs as they show.
class TQtDialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Show && IsQtDialog(AWatched))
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

// The places list as wide as its widest name (the sidebar starts narrow enough to cut a
// Chinese name at a large scale), the file list taking what is left.
void FitPlaces(QFileDialog &ADialog)
{
    auto *places = ADialog.findChild<QListView *>(QStringLiteral("sidebar"));
    auto *splitter = ADialog.findChild<QSplitter *>(QStringLiteral("splitter"));
    if (!places || !splitter || splitter->count() < 2 || !places->model())
        return;
    int wanted = 0;
    for (int row = 0; row < places->model()->rowCount(); ++row)
        wanted = std::max(wanted, places->sizeHintForIndex(places->model()->index(row, 0)).width());
    wanted += places->width() - places->viewport()->width() + 2 * places->spacing() + 4;
    QList<int> sizes = splitter->sizes();
    if (sizes.value(0) >= wanted)
        return;
    const int total = sizes.value(0) + sizes.value(1);
    sizes[0] = wanted;
    sizes[1] = std::max(0, total - wanted);
    splitter->setSizes(sizes);
}

// The theme's own icons (tool buttons, places) are glyphs drawn dark for light surfaces: on a
// dark dialog each glyph takes the icon colour that reads there, as the skinned controls'
// icons do; pictures keep their colours. Null when the icon reads as it is.
QIcon ReadableIcon(const QIcon &AIcon, const QColor &ASurface)
{
    if (AIcon.isNull())
        return QIcon();
    constexpr double IconContrast = 3.0;
    const QColor readable = ReadableOn(ASurface, LightPalette().Icon, LightPalette().IconLight);
    QIcon icon;
    bool changed = false;
    for (const QSize &size : AIcon.availableSizes().isEmpty()
                                 ? QList<QSize>{QSize(16, 16), QSize(22, 22), QSize(32, 32)}
                                 : AIcon.availableSizes()) {
        for (const qreal ratio : {1.0, 2.0}) {
            QImage image = AIcon.pixmap(size, ratio).toImage();
            const TGlyphInk ink = GlyphInk(image);
            if (ink.Tone.isValid() && ContrastRatio(ink.Tone, ASurface) < IconContrast) {
                const qreal own = image.devicePixelRatio();
                image = Recoloured(image, ink, readable);
                image.setDevicePixelRatio(own);
                changed = true;
            }
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return changed ? icon : QIcon();
}

// Each place's icon made readable on the surface, from the icon it came with (kept beside the
// one shown), so that a dialog dressed again in another look starts afresh.
void FitPlaceIcons(QAbstractItemModel &AModel, const QColor &ASurface)
{
    constexpr int OwnIconRole = Qt::UserRole + 100;
    for (int row = 0; row < AModel.rowCount(); ++row) {
        const QModelIndex item = AModel.index(row, 0);
        const QVariant kept = AModel.data(item, OwnIconRole);
        const QIcon shown = AModel.data(item, Qt::DecorationRole).value<QIcon>();
        // A place whose icon came anew (the list fills its icons in as it finds them) keeps
        // that one.
        const qint64 shownKey = AModel.data(item, OwnIconRole + 1).toLongLong();
        const bool fresh = !kept.isValid() || shown.cacheKey() != shownKey;
        const QIcon ownIcon = fresh ? shown : kept.value<QIcon>();
        const QIcon readable = ReadableIcon(ownIcon, ASurface);
        const QIcon show = readable.isNull() ? ownIcon : readable;
        AModel.setData(item, QVariant::fromValue(ownIcon), OwnIconRole);
        AModel.setData(item, show.cacheKey(), OwnIconRole + 1);
        if (show.cacheKey() != shown.cacheKey())
            AModel.setData(item, show, Qt::DecorationRole);
    }
}

// Each button's and place's icon made readable on the dialog's surface, from the icon it
// came with (kept on it), so that a dialog dressed again in another look starts afresh; the
// places again whenever their list changes.
void FitIcons(QFileDialog &ADialog, const QColor &ASurface)
{
    const char *const own = "tolvaOwnIcon";
    for (QAbstractButton *button : ADialog.findChildren<QAbstractButton *>()) {
        if (button->icon().isNull() && !button->property(own).isValid())
            continue;
        if (!button->property(own).isValid())
            button->setProperty(own, button->icon());
        const QIcon kept = button->property(own).value<QIcon>();
        const QIcon readable = ReadableIcon(kept, ASurface);
        button->setIcon(readable.isNull() ? kept : readable);
    }
    auto *places = ADialog.findChild<QListView *>(QStringLiteral("sidebar"));
    QAbstractItemModel *model = places ? places->model() : nullptr;
    if (!model)
        return;
    FitPlaceIcons(*model, ASurface);
    const char *const followed = "tolvaPlacesFollowed";
    if (places->property(followed).isValid())
        return;
    places->setProperty(followed, true);
    QObject::connect(model, &QAbstractItemModel::dataChanged, places, [places, model] {
        static bool fitting = false;
        if (fitting)
            return;
        fitting = true;
        FitPlaceIcons(*model, places->window()->palette().color(QPalette::Window));
        fitting = false;
    });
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
    const QPalette palette = QtDialogPalette();
    ADialog.setPalette(palette);
    if (auto *files = qobject_cast<QFileDialog *>(&ADialog)) {
        FitFileColumns(*files);
        FitPlaces(*files);
        FitIcons(*files, palette.color(QPalette::Window));
    }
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
