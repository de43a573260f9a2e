#include "chatwindows/ChatBoxMenu.h"

#include "chatwindows/CustomEmotions.h"

#include "UI/ImageViewer.h"
#include "UI/PopupMenu.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/WebBrowser.h"
#include "core/ExceptionLogger.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>

namespace {

const TLogScope kLog("ChatBoxMenu", "TChatBoxMenu");

// The files the menu acts on; the pictures come first.
const QStringList &PictureExtensions()
{
    static const QStringList extensions = {QStringLiteral("png"), QStringLiteral("jpg"),
                                           QStringLiteral("gif"), QStringLiteral("bmp")};
    return extensions;
}

const QStringList &DocumentExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("txt"),  QStringLiteral("rtf"),  QStringLiteral("pdf"),
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx")};
    return extensions;
}

QString Suffix(const QString &AFile)
{
    return QFileInfo(AFile).suffix().toLower();
}

} // namespace

TChatBoxMenu::TChatBoxMenu(QWidget *AWindow, TRyDcefChatBox *AView, std::function<void()> AClear)
    : QObject(AWindow), FWindow(AWindow), FView(AView), FMenu(std::make_unique<TRyPopupMenu>())
{
    QMenu *items = FMenu->Items();
    const auto item = [&](const QString &ACaption, const char *AName) {
        QAction *action = items->addAction(ACaption);
        action->setObjectName(QLatin1String(AName));
        return action;
    };
    acCopy = item(tr("复制"), "acChatBox_Copy");
    acSelectAll = item(tr("全选"), "acChatBox_SelectAll");
    connect(acCopy, &QAction::triggered, this, &TChatBoxMenu::Copy);
    connect(acSelectAll, &QAction::triggered, this, [this] { FView->WebBrowser()->SelectAll(); });
    if (AClear) {
        acClear = item(tr("清屏"), "acChatBox_Clear");
        connect(acClear, &QAction::triggered, this, std::move(AClear));
    }
    miFileLine = items->addSeparator();
    acSaveAs = item(tr("另存为..."), "acChatBox_SaveAs");
    acAddEmotion = item(tr("添加到表情"), "acChatBox_AddEmotion");
    acViewImage = item(tr("查看图片"), "acChatBox_ViewImage");
    connect(acSaveAs, &QAction::triggered, this, &TChatBoxMenu::SaveAs);
    connect(acAddEmotion, &QAction::triggered, this, [this] {
        kLog.Guard("acChatBox_AddEmotionExecute", [&] {
            if (!FCurrentFile.isEmpty())
                CustomEmotions::ShowAddEmotion(FCurrentFile);
        });
    });
    connect(acViewImage, &QAction::triggered, this, [this] {
        if (!FCurrentFile.isEmpty())
            OpenImageViewerForm(FCurrentFile);
    });
}

TChatBoxMenu::~TChatBoxMenu() = default;

bool TChatBoxMenu::AllowsFileActions(const QString &AFile)
{
    const QString suffix = Suffix(AFile);
    return !AFile.isEmpty()
           && (PictureExtensions().contains(suffix) || DocumentExtensions().contains(suffix))
           && QFileInfo(AFile).isFile();
}

void TChatBoxMenu::Prepare(const QString &AFile)
{
    FCurrentFile = AFile;
    const bool files = AllowsFileActions(AFile);
    for (QAction *action : {miFileLine, acSaveAs, acAddEmotion})
        action->setVisible(files);
    acViewImage->setVisible(files && PictureExtensions().contains(Suffix(AFile)));
}

void TChatBoxMenu::Popup(const QString &AFile)
{
    kLog.Guard("ChatBoxPopupMenu", [&] {
        Prepare(AFile);
        FMenu->Popup(QCursor::pos());
    });
}

void TChatBoxMenu::Copy()
{
    kLog.Guard("acChatBox_CopyExecute", [&] {
        // Over a picture the picture itself, else the view's selection.
        if (FCurrentFile.isEmpty()) {
            FView->WebBrowser()->Copy();
            return;
        }
        const QImage picture(FCurrentFile);
        if (!picture.isNull())
            QGuiApplication::clipboard()->setImage(picture);
    });
}

void TChatBoxMenu::SaveAs()
{
    kLog.Guard("acChatBox_SaveAsExecute", [&] {
        const QString source = FCurrentFile;
        if (source.isEmpty() || !ChatDesktop().ChooseSaveFile)
            return;
        QString target = ChatDesktop().ChooseSaveFile(FWindow, QFileInfo(source).fileName());
        if (target.isEmpty())
            return;
        if (QFileInfo(target).suffix().isEmpty() && !Suffix(source).isEmpty())
            target += QLatin1Char('.') + QFileInfo(source).suffix();
        // The save dialog asked before a file is replaced.
        QFile::remove(target);
        if (!QFile::copy(source, target))
            kLog.LogText(QStringLiteral("the file could not be saved as ") + target,
                         "acChatBox_SaveAsExecute");
    });
}
