// The gallery's page of boxes: the message input box with an emotion and a picture, the
// picture viewer, and the message and input boxes built as RyMessageBox and RyInputBox build
// them, shown without their modal loop.
#include "GalleryCells.h"

#include "UI/Button.h"
#include "UI/CustomControl.h"
#include "UI/Edit.h"
#include "UI/ImageViewer.h"
#include "UI/InputBox.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

namespace Gallery {
namespace {

// A sample picture for the input box and the viewer, written once per run.
QString SamplePictureFile()
{
    static QTemporaryDir dir;
    static const QString file = [] {
        QImage image(360, 240, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 240);
        sky.setColorAt(0, QColor(0x7D, 0xB8, 0xF0));
        sky.setColorAt(1, QColor(0xF4, 0xE3, 0xB5));
        painter.fillRect(image.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing); // a photo has no stepped edges
        painter.setBrush(QColor(0x3B, 0x7A, 0x57));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(120, 300), 220, 120);
        const QString name = dir.filePath(QStringLiteral("sample.png"));
        image.save(name);
        return name;
    }();
    return file;
}

QWidget *MakeRichEditCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    LoadPackOnce();
    TRyCustomControl *panel = MakePanel(ATheme.NormalBackground, QPoint(0, 200), QSize(360, 110));
    auto *box = new TRyRichEdit(panel);
    box->setGeometry(8, 8, 344, 94);
    // The box is transparent: its text takes the colour that reads on the panel under it.
    QPalette colours = box->palette();
    colours.setColor(QPalette::Text, TSkinHelper::ToQColor(TSkinHelper::GetBestTextColor(
                                         PanelColour(ATheme.NormalBackground, 250))));
    box->setPalette(colours);
    box->insertPlainText(QStringLiteral("明天下午三点在第二会议室讨论项目进度，请准时参加 "));
    if (!ResourceManager->Emotions().empty())
        box->InsertImage(ResourceManager->Emotions().front().EmotionFile(), 1);
    QImage thumb = QImage(SamplePictureFile()).scaled(72, 48);
    static QTemporaryDir dir;
    const QString thumbFile = dir.filePath(QStringLiteral("thumb.png"));
    thumb.save(thumbFile);
    box->InsertImage(thumbFile, 2);
    EnterState(box, AState);
    return panel;
}

QWidget *MakeImageViewerCell(const TGalleryTheme &ATheme, TGalleryState AState)
{
    LoadPackOnce();
    return WindowCell(ATheme, AState, [] {
        auto *viewer = new TfrmImageViewer;
        viewer->LoadImageFile(SamplePictureFile());
        return viewer;
    });
}

// "focused" gives the keyboard's focus to the box's first control.
QWidget *MessageBoxCell(const TGalleryTheme &ATheme, TGalleryState AState, TRyMessageBoxType AType,
                        TRyMessageBoxImage AImage, const char *AText)
{
    LoadPackOnce();
    return WindowCell(ATheme, AState, [=]() -> QWidget * {
        auto *box = new TfrmMessageBox;
        box->Init(AType, AImage, QString::fromUtf8(AText));
        if (AState == gsFocused)
            EnterState(box->Button1(), gsFocused);
        return box;
    });
}

QWidget *InputBoxCell(const TGalleryTheme &ATheme, TGalleryState AState, int AMaxLength)
{
    return WindowCell(ATheme, AState, [=]() -> QWidget * {
        auto *box = new TfrmInputBox;
        box->Init(AMaxLength);
        box->SetTexts(QStringLiteral("修改备注名"), QStringLiteral("请输入新的备注名："),
                      QStringLiteral("张晓明"));
        if (AState == gsFocused)
            EnterState(box->Edit(), gsFocused);
        return box;
    });
}

} // namespace

std::vector<TGalleryEntry> BoxEntries()
{
    return {
        // The message input box with an emotion and a picture; the picture viewer with the
        // pointer on its close button.
        {"rich-edit", {gsNormal, gsFocused, gsDisabled}, MakeRichEditCell},
        {"image-viewer", {gsNormal, gsHover, gsPressed}, MakeImageViewerCell},
        // The message box: a notice with the OK mark, a question with the warning sign, a
        // long sentence without icon; the input box for a short and for a long answer.
        {"message-box-ok",
         {gsNormal, gsHover, gsFocused},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return MessageBoxCell(ATheme, AState, mbtOK, mbiOK, "文件发送成功。");
         }},
        {"message-box-yesno",
         {gsNormal, gsFocused},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return MessageBoxCell(ATheme, AState, mbtYesNo, mbiWarning, "是否清空聊天记录？");
         }},
        {"message-box-long",
         {gsNormal},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return MessageBoxCell(ATheme, AState, mbtOKCancel, mbiNone,
                                   "对方拒绝接收文件“二〇二六年第四季度项目进度汇总表.xlsx”，"
                                   "是否改为发送离线文件？");
         }},
        {"input-box",
         {gsNormal, gsFocused},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return InputBoxCell(ATheme, AState, 20);
         }},
        {"input-box-long",
         {gsNormal},
         [](const TGalleryTheme &ATheme, TGalleryState AState) {
             return InputBoxCell(ATheme, AState, 0);
         }},
    };
}

} // namespace Gallery
