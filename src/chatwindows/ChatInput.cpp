#include "chatwindows/ChatInput.h"

#include "chatwindows/ChatWindowNotices.h"
#include "chatwindows/ConversationCommon.h"
#include "chatwindows/CustomEmotions.h"
#include "chatwindows/SelFontFrm.h"
#include "chatwindows/SnapScreenFrm.h"
#include "listviews/FileTransRows.h"

#include "UI/DropDownButton.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/PictureChoice.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "core/AppPaths.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/FileKinds.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/SaveCopy.h"
#include "messaging/Chat.h"
#include "messaging/ChatFileTransfers.h"
#include "messaging/Database.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextCursor>
#include <QUrl>
#include <QUuid>

namespace {

const TLogScope kLog("ChatInput", "TChatInput");

bool IsPicture(const QString &AFile)
{
    return IsImageFileExt(QLatin1Char('.') + QFileInfo(AFile).suffix());
}

// "所有支持的图片|*.bmp;*.jpg" pairs as the platform dialog's filters.
QStringList NameFilters(const QString &AFilter)
{
    const QStringList parts = AFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ')
                       + QLatin1Char(')');
    return filters;
}

} // namespace

TChatInput::TChooseFiles &TChatInput::ChooseFiles()
{
    static TChooseFiles choose = [](QWidget *AParent, const QString &AFilter, int AFilterIndex) {
        QFileDialog dialog(AParent);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        const QStringList filters = NameFilters(AFilter);
        dialog.setNameFilters(filters);
        if (AFilterIndex >= 1 && AFilterIndex <= filters.size())
            dialog.selectNameFilter(filters[AFilterIndex - 1]);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    return choose;
}

TChatInput::TChatInput(QWidget *AWindow, TRyRichEdit *ABox, TRyDropDownButton *ASendButton,
                       TActions AActions)
    : QObject(AWindow), FWindow(AWindow), FBox(ABox), FSendButton(ASendButton),
      FActions(std::move(AActions))
{
    FBox->OnGetImageCode = [this](TRyRichEdit *, quint32 AId, QString &ACode) {
        LookUpImage(AId, ACode, false);
    };
    FBox->OnGetImageFile = [this](TRyRichEdit *, quint32 AId, QString &AFile) {
        LookUpImage(AId, AFile, true);
    };
    FBox->OnCheckImageFile = [this](TRyRichEdit *, quint32 &AId, QString &ACode,
                                    const QString &AFile) {
        OnInputBoxCheckImageFile(AId, ACode, AFile);
    };
    FBox->OnPopupContextMenu = [this](TRyRichEdit *) { PopupContextMenu(); };
    FBox->installEventFilter(this);
    FBox->viewport()->installEventFilter(this);

    FSendKeyMenu = std::make_unique<TRyPopupMenu>();
    QAction *byEnter = FSendKeyMenu->Items()->addAction(tr("按Enter键发送"));
    QAction *byCtrlEnter = FSendKeyMenu->Items()->addAction(tr("按Ctrl+Enter键发送"));
    byEnter->setObjectName(QStringLiteral("acSendByEnter"));
    byCtrlEnter->setObjectName(QStringLiteral("acSendByCtrlEnter"));
    for (QAction *action : {byEnter, byCtrlEnter})
        action->setCheckable(true);
    connect(byEnter, &QAction::triggered, this, [this] { SetSendKey(false); });
    connect(byCtrlEnter, &QAction::triggered, this, [this] { SetSendKey(true); });
    if (FSendButton) {
        connect(FSendButton, &TRyDropDownButton::clicked, this, &TChatInput::SendButtonClicked);
        connect(FSendButton, &TRyDropDownButton::dropDown, this, &TChatInput::PopupSendKeyMenu);
    }

    FContextMenu = std::make_unique<TRyPopupMenu>();
    QMenu *items = FContextMenu->Items();
    const auto add = [&](const char *AName, const char *ACaption, auto AHandler) {
        QAction *action = items->addAction(tr(ACaption));
        action->setObjectName(QLatin1String(AName));
        connect(action, &QAction::triggered, this, AHandler);
    };
    add("acInputBox_Cut", "剪切", [this] { FBox->cut(); });
    add("acInputBox_Copy", "复制", [this] { FBox->copy(); });
    add("acInputBox_Paste", "粘贴", [this] { Paste(); });
    add("acInputBox_SelectAll", "全选", [this] { FBox->selectAll(); });
    // The pictures' items stay until the next send; only those still in the text travel.
    add("acInputBox_Clear", "清空", [this] { FBox->ClearContent(); });
    items->addSeparator();
    add("acInputBox_InsertImages", "插入图片", [this] { InsertImagesDialog(); });
    add("acInputBox_InsertFiles", "插入文件", [this] { OpenInsertFilesDialog(1); });

    FOnChatFontChanged = Notices::OnChatFontChanged.Subscribe([this](QObject *AWindow) {
        // The window that made the change has its font already.
        if (AWindow != FWindow)
            ApplyChatFont();
    });
    ApplyChatFont();
}

TChatInput::~TChatInput()
{
    for (const QString &file : FSnapshotFiles)
        QFile::remove(file);
    if (FEmotionPicker) {
        FEmotionPicker->OnChange = nullptr;
        FEmotionPicker->OnDestroy = nullptr;
        FreePopupForm(FEmotionPicker);
    }
    // The window goes: its picker goes with it and tells nobody.
    if (FFontPicker) {
        FFontPicker->OnChange = nullptr;
        disconnect(FFontPicker, nullptr, this, nullptr);
        FreePopupForm(FFontPicker);
    }
}

// ---- pictures -----------------------------------------------------------------------------

// Numbers from 10000 up are the window's pictures (first match), lower ones the built-in
// emotions of the pack; an unknown number leaves the value as it was.
void TChatInput::LookUpImage(quint32 AImageId, QString &AValue, bool AFile) const
{
    if (AImageId > 9999) {
        for (const TRyRichEditImageItem &item : FImageList) {
            if (item.ImageId == AImageId) {
                AValue = AFile ? item.LocalFileName : item.ImageCode;
                return;
            }
        }
        return;
    }
    if (!ResourceManager || AImageId >= ResourceManager->Emotions().size())
        return;
    const TEmotionItem &emotion = ResourceManager->Emotions()[AImageId];
    AValue = AFile ? emotion.EmotionFile() : emotion.EmotionCode();
}

void TChatInput::OnInputBoxCheckImageFile(quint32 &AImageId, QString &AImageCode,
                                          const QString &AFile)
{
    for (const TRyRichEditImageItem &item : FImageList) {
        if (item.LocalFileName == AFile) {
            AImageId = item.ImageId;
            AImageCode = item.ImageCode;
            return;
        }
    }
    TChatManager *chat = GlobalClient->ChatManager();
    TRyRichEditImageItem item;
    item.ImageId = quint32(chat->GetNewSuperObjectId());
    item.ImageCode = chat->GetSuperObjectCode(AFile);
    item.LocalFileName = AFile;
    FImageList.push_back(item);
    AImageId = item.ImageId;
    AImageCode = item.ImageCode;
}

void TChatInput::InsertImage(const QString &AFile)
{
    kLog.Guard("InsertImage", [&] {
        TChatManager *chat = GlobalClient->ChatManager();
        TRyRichEditImageItem item;
        item.ImageId = quint32(chat->GetNewSuperObjectId());
        item.ImageCode = chat->GetSuperObjectCode(AFile);
        item.LocalFileName = AFile;
        // A file the box cannot show is no picture of the message either.
        if (FBox->InsertImage(AFile, item.ImageId))
            FImageList.push_back(item);
    });
}

void TChatInput::TakePicture(const QString &AFile)
{
    if (double(FileSize(AFile)) / MiB > MaxInlinePictureMiB) {
        if (RyMessageBox(tr("图片大小超过6M，将以离线方式发送，确认发送？"), mbtYesNo, mbiWarning)
                == mrYes
            && FActions.SendFile)
            FActions.SendFile(AFile);
        return;
    }
    // A file named as a picture that does not decode is refused with its name, not dropped.
    if (TakeChosenPicture(AFile))
        InsertImage(AFile);
}

std::optional<QString> TChatInput::SuperObjects(const QString &AText) const
{
    QString lines;
    for (const TRyRichEditImageItem &item : FImageList) {
        // A picture taken out of the box again, or a mention whose name the person changed
        // or deleted, is not part of the message.
        if (item.ImageCode.isEmpty() || !AText.contains(item.ImageCode, Qt::CaseInsensitive))
            continue;
        // The parts belong to the message: it never goes without one of them.
        if (!item.LocalFileName.isEmpty() && !IsPicture(item.LocalFileName)
            && IsFileInUse(item.LocalFileName)) {
            FireFileInUse(item.LocalFileName);
            return std::nullopt;
        }
        lines += ElementLine(item.ImageCode, item.LocalFileName) + QStringLiteral("\r\n");
    }
    return lines;
}

void TChatInput::ClearAfterSend()
{
    // The chat manager has made what it sends its own (a pasted picture or a snapshot moved
    // into the user's chat folder); what is left of the box's own files goes.
    for (const QString &file : FSnapshotFiles)
        QFile::remove(file);
    FSnapshotFiles.clear();
    FImageList.clear();
    FClearing = true;
    FBox->ClearContent();
    FClearing = false;
    if (WindowActive())
        FBox->setFocus();
}

bool TChatInput::AcceptTextToSend(const QString &AText, TChatSendCheck ACheck) const
{
    if (AText.isEmpty()) {
        RyMessageBox(tr("不能发送空消息！"), mbtOK, mbiWarning);
        if (!ACheck.FocusOnlyWhenActive || WindowActive())
            FBox->setFocus();
        return false;
    }
    // More than the server takes is refused here, with its length: the text stays in the box.
    if (ContentTooLong(ACheck.Limit, AText)) {
        RyMessageBox(ContentTooLongText(ACheck.Limit, AText), mbtOK, mbiWarning);
        return false;
    }
    return true;
}

bool TChatInput::WindowActive() const
{
    return FWindow->isActiveWindow();
}

// ---- files --------------------------------------------------------------------------------

qint64 TChatInput::FileSize(const QString &AFile)
{
    const QFileInfo info(AFile);
    if (!info.isFile() || !info.isReadable())
        return -1;
    return info.size();
}

bool TChatInput::AcceptFileToSend(const QString &AFile)
{
    const qint64 size = FileSize(AFile);
    if (size < 0) {
        RyMessageBox(tr("不支持此类文件、文件夹传输！"), mbtOK, mbiWarning);
        return false;
    }
    if (double(size) / MiB >= MaxFileMiB) {
        RyMessageBox(tr("文件大小必须小于500M！"), mbtOK, mbiWarning);
        return false;
    }
    return true;
}

void TChatInput::SendFileMessage(const QString &AFile, qint32 AReceiverId,
                                 TRyDcefChatBox *AView) const
{
    SendFileCode(AFile, FileCode(AFile, QUuid::createUuid().toString(QUuid::WithBraces).toUpper()),
                 AReceiverId, AView, TOwnCopy::Numbered);
}

void TChatInput::SendFileCode(const QString &AFile, const QString &ACode, qint32 AReceiverId,
                              TRyDcefChatBox *AView, TOwnCopy ACopy) const
{
    if (ACode.isEmpty() || !AcceptFileToSend(AFile))
        return;
    const qint64 size = FileSize(AFile);
    TChatManager *chat = GlobalClient->ChatManager();
    const TCurrentUser *me = GlobalClient->CurrentUser();
    const QString msgId = chat->GetNewMsgId();
    const QString superObjects = ElementLine(ACode, AFile) + QStringLiteral("\r\n");
    const QString font = FontString();
    // Shown and kept only once it is on its way: a file that cannot leave (signed out, in use,
    // gone) is never shown as sent.
    TChatFileTransfers *files = GlobalClient->ChatFileTransfers();
    QString sid;
    if (!files || !files->SendInputBoxFile(AReceiverId, AFile, sid, ACode, msgId, ACode, font)) {
        FileTransRows::TellNotOffered(AFile);
        return;
    }
    AView->AddSendMessage(Conversation::LocalFacePath(me->FaceFile(), me->Sex()),
                          me->GetShowTrueName(false), 0, QString(), Conversation::TimeText(Now()),
                          msgId.toLatin1(), ACode, font, false, superObjects, false, false, 0);
    files->SendInputBoxFileByOffline(sid);
    // The user keeps a copy of what was sent under the name a received file of that name
    // would have; the message's row keeps the copy's name.
    const QString folder = me->GetUserPath_ReceivedFiles();
    const QString inner = chat->GetFileNameFromSuperObjectCode(ACode);
    QString copy;
    if (ACopy == TOwnCopy::WholePicture)
        copy = QDir(folder).filePath(inner);
    else if (double(size) / MiB <= MaxLocalCopyMiB)
        copy = TFileTransManager::GetLocalFileName(QDir(folder).filePath(inner));
    QString copyName;
    if (!copy.isEmpty()) {
        QDir().mkpath(folder);
        if (const TFileWrite copied = CopyFileReplacing(AFile, copy))
            copyName = QFileInfo(copy).fileName();
        else
            kLog.LogText(copied.LogText(), "SendFileCode");
    }
    if (!GlobalClient->DatabaseManager()->AddMessage(
            msgId, mtChatMsg, mlNormal, ACode, font, me->UserId(), QString(), QString(),
            AReceiverId, QString(), QString(), GlobalClient->ServerInfo()->GetCurrentServerTime(),
            0, copyName))
        Conversation::TellFileRecordNotKept(AView);
}

QString TChatInput::FileCode(const QString &AFileName, const QString &AGuid)
{
    const QFileInfo info(AFileName);
    const QString name = info.fileName();
    const QString suffix = info.suffix();
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QString base = name.left(name.size() - ext.size());
    const QStringList pieces = TChatManager::split(base, QStringLiteral("-{"));
    const QString candidate = pieces.isEmpty() ? QString() : pieces.last().chopped(1);
    static const QRegularExpression guid(QStringLiteral(
        "^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{12}$"));
    // The name travels in its code form: no character of it can end or split the element.
    if (!pieces.isEmpty() && !pieces.last().isEmpty() && guid.match(candidate).hasMatch()) {
        QString renamed = base;
        renamed.replace(QLatin1Char('{') + candidate + QLatin1Char('}'), AGuid,
                        Qt::CaseInsensitive);
        return QStringLiteral("[Msg_File]") + FileNameInCode(renamed + ext)
               + QStringLiteral("[/Msg_File]");
    }
    return QStringLiteral("[Msg_File]") + FileNameInCode(base + u'-' + AGuid + ext)
           + QStringLiteral("[/Msg_File]");
}

void TChatInput::FireFileInUse(const QString &AFile)
{
    Notices::OnFileInuse.Fire(&AFile);
}

QStringList TChatInput::LocalFiles(const QMimeData *AData)
{
    QStringList files;
    if (!AData || !AData->hasUrls())
        return files;
    // The name as the file manager gave it: "+" and "%20" in a name stay what they are.
    for (const QUrl &url : AData->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

void TChatInput::DropFiles(const QStringList &AFiles)
{
    kLog.Guard("DropFiles", [&] {
        for (const QString &file : AFiles) {
            if (IsFileInUse(file)) {
                FireFileInUse(file);
                return;
            }
            if (FileSize(file) <= 0) {
                RyMessageBox(tr("不支持此文件或此文件大小为0B！"), mbtOK, mbiWarning);
                return;
            }
            if (IsPicture(file))
                TakePicture(file);
            else if (FActions.SendFile)
                FActions.SendFile(file);
        }
    });
}

void TChatInput::InsertBitmap(const QImage &AImage)
{
    kLog.Guard("InsertBitmap", [&] {
        if (AImage.isNull())
            return;
        // A file of the box's own, which it removes once it is emptied or closed; one that
        // cannot be written is told by the box.
        const QString file = FBox->KeepPastedPicture(AImage, "BMP");
        if (!file.isEmpty())
            InsertImage(file);
    });
}

bool TChatInput::PasteSpecial()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return true;
    // A picture copied with its text (as office programs do): the picture alone. The
    // clipboard stays as the user left it.
    if (data->hasImage() && data->hasText()) {
        InsertBitmap(qvariant_cast<QImage>(data->imageData()));
        return false;
    }
    const QStringList files = LocalFiles(data);
    if (data->hasImage() || files.isEmpty())
        return true;
    kLog.Guard("PasteFiles", [&] {
        for (const QString &file : files) {
            if (IsPicture(file)) {
                TakePicture(file);
            } else if (IsDocumentFileExt(QLatin1Char('.') + QFileInfo(file).suffix())
                       && IsFileInUse(file)) {
                FireFileInUse(file);
                return;
            } else if (FActions.SendFile) {
                FActions.SendFile(file);
            }
        }
    });
    return false;
}

void TChatInput::Paste()
{
    if (PasteSpecial())
        FBox->paste();
}

bool TChatInput::DropOnBox(const QMimeData *AData)
{
    if (!AData || !AData->hasUrls())
        return false;
    // A picture dragged from a conversation page names it by the page's own scheme: it
    // becomes a picture again when the file lies inside the signed-in user's folders.
    bool fromPage = false;
    for (const QUrl &url : AData->urls()) {
        if (url.scheme() != QLatin1String(TLocalScheme::SchemeName))
            continue;
        fromPage = true;
        const QString file = TLocalScheme::Instance().Resolve(url);
        const QString root =
            QFileInfo(GlobalClient->CurrentUser()->GetUserPath()).canonicalFilePath();
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!file.isEmpty() && !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'))
            && IsPicture(file))
            InsertImage(canonical);
    }
    if (fromPage)
        return true;
    const QStringList files = LocalFiles(AData);
    if (files.isEmpty())
        return false;
    DropFiles(files);
    return true;
}

// ---- keys, menus, dialogs -----------------------------------------------------------------

bool TChatInput::IsSendKey(int AKey, Qt::KeyboardModifiers AModifiers, bool ASendByCtrlEnter)
{
    const Qt::KeyboardModifiers mods =
        AModifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (AKey == Qt::Key_Return || AKey == Qt::Key_Enter) {
        if (ASendByCtrlEnter)
            return mods == Qt::ControlModifier;
        return !(mods & Qt::ControlModifier);
    }
    return AKey == Qt::Key_S && (mods & Qt::AltModifier);
}

bool TChatInput::KeyDown(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_V && (AEvent->modifiers() & Qt::ControlModifier))
        return !PasteSpecial();
    const bool ctrlEnter =
        GlobalClient && GlobalClient->Config()->ChatOptions()->SendMsgKey() == skCtrlEnter;
    if (IsSendKey(AEvent->key(), AEvent->modifiers(), ctrlEnter)) {
        if (FActions.SendMessage)
            FActions.SendMessage();
        return true;
    }
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        // An Enter that does not send starts a new line, whatever it is held with: the box
        // alone would drop Ctrl+Enter and Alt+Enter and make Shift+Enter a soft break that
        // the message would carry as a character of its own.
        QTextCursor cursor = FBox->textCursor();
        cursor.insertBlock();
        FBox->setTextCursor(cursor);
        FBox->ensureCursorVisible();
        return true;
    }
    return false;
}

bool TChatInput::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FBox && AEvent->type() == QEvent::KeyPress) {
        bool handled = false;
        kLog.Guard("edtInputBoxKeyDown",
                   [&] { handled = KeyDown(static_cast<QKeyEvent *>(AEvent)); });
        return handled;
    }
    if (AWatched == FBox->viewport()) {
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(AEvent);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (AEvent->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(AEvent);
            if (DropOnBox(drop->mimeData())) {
                drop->acceptProposedAction();
                return true;
            }
        }
    }
    // A change of skin may bring a surface the typed text's colour does not read on.
    if (AWatched == FBox
        && (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)
            || AEvent->type() == SkinChangeEventType(WM_CHANGESKINCOLOR)
            || AEvent->type() == SkinChangeEventType(WM_CHANGESKINBACKGROUND)))
        ShowTypedTextColour();
    return QObject::eventFilter(AWatched, AEvent);
}

void TChatInput::SendButtonClicked()
{
    // The arrow part opens the menu (its own signal); the main part sends.
    if (FSendButton && FSendButton->MouseInRight())
        return;
    if (FActions.SendMessage)
        FActions.SendMessage();
}

void TChatInput::PopupSendKeyMenu()
{
    const bool ctrlEnter = GlobalClient->Config()->ChatOptions()->SendMsgKey() == skCtrlEnter;
    const QList<QAction *> actions = FSendKeyMenu->Items()->actions();
    actions[0]->setChecked(!ctrlEnter);
    actions[1]->setChecked(ctrlEnter);
    FSendKeyMenu->Popup(FSendButton->mapToGlobal(QPoint(0, FSendButton->height())));
}

void TChatInput::SetSendKey(bool ACtrlEnter)
{
    kLog.Guard(ACtrlEnter ? "acSendByCtrlEnterExecute" : "acSendByEnterExecute", [&] {
        GlobalClient->Config()->ChatOptions()->SetSendMsgKey(ACtrlEnter ? skCtrlEnter : skEnter);
        CheckSettingsWritten(GlobalClient->Config()->SaveData());
    });
}

void TChatInput::PopupContextMenu()
{
    kLog.Guard("edtInputBoxPopupContextMenu", [&] {
        const bool selected = FBox->ContentSelected();
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        for (QAction *action : FContextMenu->Items()->actions()) {
            const QString name = action->objectName();
            if (name == u"acInputBox_Cut" || name == u"acInputBox_Copy")
                action->setVisible(selected);
            else if (name == u"acInputBox_Paste")
                action->setVisible(clip && !clip->formats().isEmpty());
        }
        FContextMenu->Popup(QCursor::pos());
    });
}

void TChatInput::InsertImagesDialog()
{
    const QStringList files =
        ChooseFiles()(FWindow, QStringLiteral("所有支持的图片|*.bmp;*.jpg;*.jpeg;*.png;*.gif"), 1);
    kLog.Guard("acInputBox_InsertImagesExecute", [&] {
        for (const QString &file : files)
            TakePicture(file);
    });
}

void TChatInput::OpenInsertFilesDialog(int AFilterIndex)
{
    const QStringList files = ChooseFiles()(
        FWindow,
        QStringLiteral("所有支持的文件|*.txt;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.pdf|"
                       "txt文本文件|*.txt|office办公文档|*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx|"
                       "pdf文件|*.pdf"),
        AFilterIndex);
    kLog.Guard("OpenInsertFilesDialog", [&] {
        for (const QString &file : files) {
            if (IsFileInUse(file)) {
                FireFileInUse(file);
                return;
            }
            if (FActions.SendFile)
                FActions.SendFile(file);
        }
    });
}

// ---- the chat font ------------------------------------------------------------------------

QString TChatInput::FontString() const
{
    return FontToString(FBoxFont, true);
}

namespace {

TUIFont OptionsFont()
{
    TUIFont font;
    StringToFont(GlobalClient->Config()->ChatOptions()->FontString(), font, true);
    if (font.Name.isEmpty())
        font.Name = UIFontName;
    return font;
}

} // namespace

void TChatInput::SetBoxFont(const TUIFont &AFont)
{
    FBoxFont = AFont;
    FBox->setFont(TSkinHelper::MakeFont(AFont));
    ShowTypedTextColour();
}

void TChatInput::ShowTypedTextColour()
{
    // The box shows the window's surface through it. A chosen colour that would not read
    // there (the default black on a dark window) gives way on screen to the surface's text
    // colour; the chosen one still travels with the message.
    constexpr double TextContrast = 4.5;
    const TPalette &surface = CurrentPalette();
    const QColor chosen = TSkinHelper::ToQColor(FBoxFont.Color & 0xFFFFFF);
    QPalette colours = FBox->palette();
    colours.setColor(QPalette::Text,
                     ContrastRatio(chosen, surface.Paper) >= TextContrast ? chosen : surface.Text);
    FBox->setPalette(colours);
}

void TChatInput::ApplyChatFont()
{
    if (!GlobalClient)
        return;
    kLog.Guard("OnChatForm_ChatFontChangedExecute", [&] {
        TUIFont font = OptionsFont();
        // Never smaller than the interface's own text.
        font.Size = std::max(std::abs(font.Size), UIFontSize);
        SetBoxFont(font);
    });
}

void TChatInput::OpenFontPicker(QWidget *AFontButton)
{
    kLog.Guard("btnFontClick", [&] {
        if (FFontPicker)
            FreePopupForm(FFontPicker);
        auto *picker = new TfrmSelFont(FWindow);
        FFontPicker = picker;
        picker->SetSelectedFont(FBoxFont);
        picker->OnChange = [this](TfrmSelFont *) { OnSelFontFormChange(); };
        connect(picker, &TRyBasePopupForm::PopupClosed, this, [this, picker] {
            if (FFontPicker == picker)
                FFontPicker = nullptr;
            if (WindowActive())
                Conversation::FocusUnlessTyping(FBox);
        });
        const QPoint at = AFontButton->mapToGlobal(QPoint(0, 0));
        picker->PopupAt(QPoint(at.x(), at.y() - picker->height()));
    });
}

void TChatInput::OnSelFontFormChange()
{
    kLog.Guard("OnSelFontFormChange", [&] {
        if (!FFontPicker)
            return;
        SetBoxFont(FFontPicker->SelectedFont());
        const QString text = FontToString(FBoxFont, true);
        TChatOptions *options = GlobalClient->Config()->ChatOptions();
        if (text == options->FontString())
            return;
        options->SetFontString(text);
        CheckSettingsWritten(GlobalClient->Config()->SaveData());
        Notices::OnChatFontChanged.Fire(FWindow);
    });
}

// ---- the tool bar -------------------------------------------------------------------------

void TChatInput::FollowToolBar(const TToolButtons &AButtons)
{
    if (TRyBaseButton *font = AButtons.Font)
        connect(font, &TRyBaseButton::clicked, this, [this, font] { OpenFontPicker(font); });
    if (TRyBaseButton *emotion = AButtons.Emotion)
        connect(emotion, &TRyBaseButton::clicked, this,
                [this, emotion] { OpenEmotionPicker(emotion); });
    if (AButtons.InsertImages)
        connect(AButtons.InsertImages, &TRyBaseButton::clicked, this,
                &TChatInput::InsertImagesDialog);
    if (AButtons.InsertFiles)
        connect(AButtons.InsertFiles, &TRyBaseButton::clicked, this,
                [this] { OpenInsertFilesDialog(1); });
    if (AButtons.SnapScreen)
        SetUpSnapScreenButton(AButtons.SnapScreen);
}

// ---- emotions and snapshots ----------------------------------------------------------------

void TChatInput::OpenEmotionPicker(QWidget *AEmotionButton)
{
    kLog.Guard("btnEmotionClick", [&] {
        if (FEmotionPicker)
            FreePopupForm(FEmotionPicker);
        auto *picker = new TfrmSelEmotion(FWindow);
        FEmotionPicker = picker;
        picker->OnChange = [this](TfrmSelEmotion *APicker) { OnSelEmotionFormChange(APicker); };
        picker->OnDestroy = [this](TfrmSelEmotion *APicker) {
            if (FEmotionPicker == APicker)
                FEmotionPicker = nullptr;
            if (WindowActive())
                Conversation::FocusUnlessTyping(FBox);
        };
        const QPoint at = AEmotionButton->mapToGlobal(QPoint(0, 0));
        picker->PopupAt(QPoint(at.x(), at.y() - picker->height()));
    });
}

void TChatInput::OnSelEmotionFormChange(TfrmSelEmotion *APicker)
{
    kLog.Guard("OnSelEmotionFormChange", [&] {
        const int index = APicker->SelEmotionIndex();
        if (index < TfrmSelEmotion::CustomPicture) {
            // A built-in emotion shows its 2x drawing on a 2x screen.
            QString twice;
            if (ResourceManager && index >= 0
                && size_t(index) < ResourceManager->Emotions().size())
                twice = ResourceManager->Emotions()[index].EmotionFile2x();
            FBox->InsertImage(APicker->SelEmotionFile(), quint32(index), twice);
        } else {
            TakePicture(APicker->SelEmotionFile());
        }
    });
}

bool TChatInput::HideWhenSnapScreen() const
{
    if (FHideInOptions && GlobalClient)
        return GlobalClient->Config()->ChatOptions()->HideWhenSnapScreen();
    return FHideWhenSnapScreen;
}

void TChatInput::acHideWhenSnapScreenExecute()
{
    if (FHideInOptions && GlobalClient) {
        TChatOptions *options = GlobalClient->Config()->ChatOptions();
        options->SetHideWhenSnapScreen(!options->HideWhenSnapScreen());
        CheckSettingsWritten(GlobalClient->Config()->SaveData());
        return;
    }
    FHideWhenSnapScreen = !FHideWhenSnapScreen;
}

void TChatInput::SetUpSnapScreenButton(TRyDropDownButton *AButton)
{
    FSnapScreenMenu = std::make_unique<TRyPopupMenu>();
    QMenu *items = FSnapScreenMenu->Items();
    QAction *snap = items->addAction(tr("屏幕截图"));
    snap->setObjectName(QStringLiteral("acSnapScreen"));
    QAction *hide = items->addAction(tr("截图时隐藏当前窗口"));
    hide->setObjectName(QStringLiteral("acHideWhenSnapScreen"));
    hide->setCheckable(true);
    connect(snap, &QAction::triggered, this, &TChatInput::acSnapScreenExecute);
    connect(hide, &QAction::triggered, this, &TChatInput::acHideWhenSnapScreenExecute);
    connect(AButton, &TRyDropDownButton::clicked, this, [this, AButton] {
        if (!AButton->MouseInRight())
            acSnapScreenExecute();
    });
    connect(AButton, &TRyDropDownButton::dropDown, this, [this, AButton, hide] {
        hide->setChecked(HideWhenSnapScreen());
        FSnapScreenMenu->Popup(AButton->mapToGlobal(QPoint(0, AButton->height())));
    });
}

void TChatInput::acSnapScreenExecute()
{
    kLog.Guard("acSnapScreenExecute", [&] {
        // The combined window when the conversation is one of its tabs, else this window.
        QWidget *window = FWindow->window();
        const bool hide = HideWhenSnapScreen();
        if (hide)
            window->hide();
        QString file;
        kLog.Guard("ShowSnapScreen", [&] { file = ShowSnapScreen(); });
        if (hide)
            window->show();
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return;
        if (file.startsWith(TfrmSnapScreen::SnapshotFolder()))
            FSnapshotFiles << file;
        InsertImage(file);
    });
}

void TChatInput::FollowViewPictureMenu(TRyDcefChatBox *AView)
{
    FViewPictureMenu = std::make_unique<TRyPopupMenu>();
    QAction *add = FViewPictureMenu->Items()->addAction(tr("添加到表情"));
    add->setObjectName(QStringLiteral("acChatBox_AddEmotion"));
    connect(add, &QAction::triggered, this, [this, AView] {
        kLog.Guard("acChatBox_AddEmotionExecute", [&] {
            QString file = AView->ChoosePictureFilePath();
            file.replace(QStringLiteral("//"), QStringLiteral("/"));
            if (!file.isEmpty())
                CustomEmotions::ShowAddEmotion(file);
        });
    });
    connect(AView, &TRyDcefChatBox::OnPopupMenu, this, [this, AView] {
        if (!AView->ChoosePictureFilePath().isEmpty())
            FViewPictureMenu->Popup(QCursor::pos());
    });
}
