/*
 * Builds one context menu for a view and decides, each time the view asks for it, which entries
 * show. Popup asks the view for the file it chose, Prepare stores that path in FCurrentFile and
 * sets the visibility of the file entries from a small table, and the entries' handlers later act
 * on the stored path. An empty path stands for the page's text, so Prepare has to run before a
 * handler does.
 */
#include "chatwindows/ChatViewMenu.h"

#include "chatwindows/CustomEmotions.h"

#include "UI/MessageBox.h"
#include "UI/PopupMenu.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/WebBrowser.h"
#include "core/Common.h"
#include "core/ExceptionLogger.h"
#include "core/SaveCopy.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>

namespace {

const TLogScope kLog("ChatFrm", "TChatViewMenu");

// Gives the last suffix in lower case with its dot, so "Photo.JPG" yields ".jpg"; a name without a
// suffix yields an empty string, which matches no entry of FileExtensions.
QString Extension(const QString &AFile)
{
    const QString suffix = QFileInfo(AFile).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix.toLower();
}

// What lies under the pointer, for the items it brings.
enum TUnder { uText, uPicture, uDocument, uOther };

struct TUnderItems {
    bool FileItems; // the separator, "另存为..." and "添加到表情"
    bool ViewImage; // "查看图片"
};

// Indexed by the value of TUnder, so the rows must stay in the order of the enumerators.
const TUnderItems kItems[] = {
    /* uText     */ {false, false},
    /* uPicture  */ {true, true},
    /* uDocument */ {true, false},
    /* uOther: another kind of file, or one that is gone */ {false, false},
};

// Sorts a path by its extension's place in FileExtensions: ".gif" is at 2, below 4, so a picture;
// ".docx" is at 8, so a document; ".zip" gives -1 and ends as uOther.
TUnder Under(const QString &AFile)
{
    if (AFile.isEmpty())
        return uText;
    const int kind = int(TChatViewMenu::FileExtensions().indexOf(Extension(AFile)));
    // A listed extension is not enough: a file deleted since the page was drawn also counts as
    // uOther, which hides its entries.
    if (kind < 0 || !QFileInfo(AFile).isFile())
        return uOther;
    return kind < 4 ? uPicture : uDocument;
}

} // namespace

const QStringList &TChatViewMenu::FileExtensions()
{
    // The order matters: Under takes indexes 0 to 3 as pictures, so a new picture type must join
    // that first group and the limit there must grow with it.
    static const QStringList extensions{".png", ".jpg",  ".gif", ".bmp",  ".txt", ".rtf", ".pdf",
                                        ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx"};
    return extensions;
}

// The view is the QObject parent, so this menu is destroyed along with it.
TChatViewMenu::TChatViewMenu(TRyDcefChatBox *AView, std::function<void()> AClear,
                             TFileItems AFileItems)
    : QObject(AView), FView(AView), FFileItems(AFileItems), FMenu(std::make_unique<TRyPopupMenu>())
{
    QMenu *items = FMenu->Items();
    const auto item = [&](const QString &ACaption, const char *AName) {
        QAction *action = items->addAction(ACaption);
        action->setObjectName(QLatin1String(AName));
        return action;
    };
    acCopy = item(tr("复制"), "acChatBox_Copy");
    acSelectAll = item(tr("全选"), "acChatBox_SelectAll");
    // Without AClear the entry is never created and acClear stays null.
    if (AClear) {
        acClear = item(tr("清屏"), "acChatBox_Clear");
        connect(acClear, &QAction::triggered, this, [AClear] { AClear(); });
    }
    miIsImage_Line = items->addSeparator();
    acSaveAs = item(tr("另存为..."), "acChatBox_SaveAs");
    acAddEmotion = item(tr("添加到表情"), "acChatBox_AddEmotion");
    acViewImage = item(tr("查看图片"), "acChatBox_ViewImage");
    connect(acCopy, &QAction::triggered, this, &TChatViewMenu::acCopyExecute);
    connect(acSelectAll, &QAction::triggered, this, &TChatViewMenu::acSelectAllExecute);
    connect(acSaveAs, &QAction::triggered, this, &TChatViewMenu::acSaveAsExecute);
    connect(acAddEmotion, &QAction::triggered, this, &TChatViewMenu::acAddEmotionExecute);
    connect(acViewImage, &QAction::triggered, this, &TChatViewMenu::acViewImageExecute);
    connect(AView, &TRyDcefChatBox::OnPopupMenu, this, &TChatViewMenu::Popup);
    // Starts in the text state; this must follow the creation of the entries, because Prepare sets
    // their visibility.
    Prepare(QString());
}

// Defined here, where TRyPopupMenu is a complete type, as the unique_ptr needs to delete it.
TChatViewMenu::~TChatViewMenu() = default;

void TChatViewMenu::Prepare(const QString &AFile)
{
    // With fiNone the path is dropped, so copying also falls back to the text. A uOther path is
    // kept although its entries are hidden.
    FCurrentFile = FFileItems == fiOffered ? AFile : QString();
    const TUnderItems &shown = kItems[Under(FCurrentFile)];
    for (QAction *item : {miIsImage_Line, acSaveAs, acAddEmotion})
        item->setVisible(shown.FileItems);
    acViewImage->setVisible(shown.ViewImage);
}

void TChatViewMenu::Prepare()
{
    // The view resolved the picture's ids to a file inside the user's folders, or nothing.
    Prepare(FView->ChoosePictureFilePath());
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

QString TChatViewMenu::SaveCopyAs(const QString &AFile, const QString &AChosen, QString *ACause)
{
    if (AFile.isEmpty() || AChosen.isEmpty() || !QFileInfo(AFile).isFile())
        return QString();
    // The source's extension goes along for a chosen name that has none.
    const QString target = ChosenSaveTarget(AChosen, Extension(AFile));
    const TFileWrite written = CopyFileReplacing(AFile, target);
    if (written)
        return target;
    kLog.LogText(written.LogText(), "SaveCopyAs");
    if (ACause)
        *ACause = written.Cause();
    return QString();
}

void TChatViewMenu::acSaveAsExecute()
{
    kLog.Guard("acSaveAsExecute", [&] {
        if (FCurrentFile.isEmpty() || !ChatDesktop().ChooseSaveFile)
            return;
        const QString chosen =
            ChatDesktop().ChooseSaveFile(FView->window(), QFileInfo(FCurrentFile).fileName());
        QString cause;
        // An empty choice is a cancel and shows no message. If the source has vanished, SaveCopyAs
        // returns before setting the cause, and the message appears without its bracketed part.
        if (!chosen.isEmpty() && SaveCopyAs(FCurrentFile, chosen, &cause).isEmpty()) {
            kLog.LogText(QStringLiteral("the file could not be saved as ") + chosen,
                         "acSaveAsExecute");
            RyMessageBox(tr("文件保存失败！")
                             + (cause.isEmpty() ? QString() : tr("（%1）").arg(cause)),
                         mbtOK, mbiWarning);
        }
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
