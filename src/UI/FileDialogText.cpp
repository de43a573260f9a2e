#include "UI/FileDialogText.h"

#include "core/SizeText.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The columns of Qt's file list.
enum TColumn { fcName, fcSize, fcType, fcDate };

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TFileListText", AText);
}

// Watches the application's windows for file dialogs as they show.
class TFileDialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QFileDialog *>(AWatched))
                SpeakChineseInFileDialog(*dialog);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

} // namespace

QVariant TFileListText::data(const QModelIndex &AIndex, int ARole) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (ARole != Qt::DisplayRole || !files || !AIndex.isValid())
        return QIdentityProxyModel::data(AIndex, ARole);
    const QModelIndex file = mapToSource(AIndex);
    switch (AIndex.column()) {
    case fcSize:
        return files->isDir(file) ? QString() : FileSizeText(files->size(file));
    case fcType:
        // A file's type comes from the system's type list, in the program's locale.
        return files->isDir(file) ? Tr("文件夹") : QIdentityProxyModel::data(AIndex, ARole);
    case fcDate:
        return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
    default:
        return QIdentityProxyModel::data(AIndex, ARole);
    }
}

QVariant TFileListText::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    static const char *const headings[] = {QT_TR_NOOP("名称"), QT_TR_NOOP("大小"),
                                           QT_TR_NOOP("类型"), QT_TR_NOOP("修改日期")};
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0
        && ASection < int(std::size(headings)))
        return Tr(headings[ASection]);
    return QIdentityProxyModel::headerData(ASection, AOrientation, ARole);
}

void SpeakChineseInFileDialog(QFileDialog &ADialog)
{
    // Once per dialog. A native dialog takes no list of ours (Qt ignores it there).
    if (ADialog.findChild<TFileListText *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    ADialog.setProxyModel(new TFileListText(&ADialog));
}

void SpeakChineseInFileDialogs()
{
    const QString name = QStringLiteral("fileDialogWatch");
    if (qApp->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *watch = new TFileDialogWatch(qApp);
    watch->setObjectName(name);
    qApp->installEventFilter(watch);
}
