// Qt's own file dialog in the program's language. Qt's Chinese translation does not cover the
// words of the dialog's file list (a folder's type is "Folder"), and the list writes sizes and
// dates in the system's locale (English "KiB" and dates under a C or English locale, "KiB"
// even in Chinese), whatever language the program speaks: a list of our own over Qt's gives
// the size, type and date columns and their headings in Chinese. It is laid over every Qt file
// dialog of the program as it shows, the ones of QFileDialog's static functions included.
#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

class TFileListText : public QIdentityProxyModel {
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole) const override;
};

// Lays the Chinese list over a file dialog that shows Qt's own list (once).
void SpeakChineseInFileDialog(QFileDialog &ADialog);
// From now on every Qt file dialog of the application gets the Chinese list as it shows.
// Needs the application object; a second call adds nothing.
void SpeakChineseInFileDialogs();
