#include "chatwindows/ChatViewMenu.h"

#include "chatwindows/CustomEmotions.h"

#include "UI/ImageViewer.h"
#include "UI/PopupMenu.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/WebBrowser.h"
#include "core/Common.h"
#include "core/ExceptionLogger.h"

#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>

namespace {

const TLogScope kLog("ChatFrm", "TChatViewMenu");

QString Extension(const QString &AFile)
{
    const QString suffix = QFileInfo(AFile).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix.toLower();
}

} // namespace

const QStringList &TChatViewMenu::FileExtensions()
{
    static const QStringList extensions{".png", ".jpg",  ".gif", ".bmp",  ".txt", ".rtf", ".pdf",
                                        ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx"};
    return extensions;
}

TChatViewMenu::TChatViewMenu(TRyDcefChatBox *AView, TSaveMode ASaveMode,
                             std::function<void()> AClear)
    : QObject(AView), FView(AView), FSaveMode(ASaveMode), FMenu(std::make_unique<TRyPopupMenu>())
{
    QMenu *items = FMenu->Items();
    acCopy = items->addAction(tr("复制"));
    acSelectAll = items->addAction(tr("全选"));
    if (AClear) {
        acClear = items->addAction(tr("清屏"));
        connect(acClear, &QAction::triggered, this, [AClear] { AClear(); });
    }
    miIsImage_Line = items->addSeparator();
    acSaveAs = items->addAction(tr("另存为..."));
    acAddEmotion = items->addAction(tr("添加到表情"));
    acViewImage = items->addAction(tr("查看图片"));
    connect(acCopy, &QAction::triggered, this, &TChatViewMenu::acCopyExecute);
    connect(acSelectAll, &QAction::triggered, this, &TChatViewMenu::acSelectAllExecute);
    connect(acSaveAs, &QAction::triggered, this, &TChatViewMenu::acSaveAsExecute);
    connect(acAddEmotion, &QAction::triggered, this, &TChatViewMenu::acAddEmotionExecute);
    connect(acViewImage, &QAction::triggered, this, &TChatViewMenu::acViewImageExecute);
    connect(AView, &TRyDcefChatBox::OnPopupMenu, this, &TChatViewMenu::Popup);
}

TChatViewMenu::~TChatViewMenu() = default;

QString TChatViewMenu::Prepare()
{
    // The view resolved the picture's ids to a file inside the user's folders, or nothing.
    FCurrentFile = FView->ChoosePictureFilePath();
    const QString ext = Extension(FCurrentFile);
    const int kind = int(FileExtensions().indexOf(ext));
    const bool counts = !FCurrentFile.isEmpty() && kind >= 0 && QFileInfo(FCurrentFile).isFile();
    const bool picture = counts && kind < 4;
    for (QAction *item : {miIsImage_Line, acSaveAs, acAddEmotion})
        item->setVisible(counts);
    acViewImage->setVisible(picture);
    return FCurrentFile;
}

void TChatViewMenu::Popup()
{
    kLog.Guard("PopupMenu", [&] {
        Prepare();
        FMenu->Popup(QCursor::pos());
    });
}

void TChatViewMenu::acCopyExecute()
{
    kLog.Guard("acCopyExecute", [&] {
        if (FCurrentFile.isEmpty()) {
            FView->WebBrowser()->Copy();
            return;
        }
        // A document is no picture: nothing is copied.
        const QImage picture(FCurrentFile);
        if (!picture.isNull())
            QGuiApplication::clipboard()->setImage(picture);
    });
}

void TChatViewMenu::acSelectAllExecute()
{
    FView->WebBrowser()->SelectAll();
}

QString TChatViewMenu::SaveCopyAs(const QString &AFile, const QString &AChosen,
                                  TSaveMode ASaveMode)
{
    if (AFile.isEmpty() || AChosen.isEmpty() || !QFileInfo(AFile).isFile())
        return QString();
    QString target = AChosen;
    if (QFileInfo(target).suffix().isEmpty())
        target += Extension(AFile);
    if (ASaveMode == smNumbered) {
        // Each clash numbers the name found so far: report(1).png, then report(1)(2).png.
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = GetNumberedFileName(target, n);
    } else if (QFileInfo::exists(target)) {
        if (QFileInfo(target).canonicalFilePath() == QFileInfo(AFile).canonicalFilePath())
            return target;
        QFile::remove(target);
    }
    return QFile::copy(AFile, target) ? target : QString();
}

void TChatViewMenu::acSaveAsExecute()
{
    kLog.Guard("acSaveAsExecute", [&] {
        if (FCurrentFile.isEmpty() || !ChatDesktop().ChooseSaveFile)
            return;
        const QString chosen =
            ChatDesktop().ChooseSaveFile(FView->window(), QFileInfo(FCurrentFile).fileName());
        SaveCopyAs(FCurrentFile, chosen, FSaveMode);
    });
}

void TChatViewMenu::acAddEmotionExecute()
{
    kLog.Guard("acAddEmotionExecute", [&] {
        if (!FCurrentFile.isEmpty())
            CustomEmotions::ShowAddEmotion(FCurrentFile);
    });
}

void TChatViewMenu::acViewImageExecute()
{
    kLog.Guard("acViewImageExecute", [&] {
        if (FCurrentFile.isEmpty())
            return;
        // The picture alone, not the page's others.
        if (ChatDesktop().OpenImageViewer)
            ChatDesktop().OpenImageViewer({FCurrentFile}, 0);
    });
}
