// The input side the one-to-one, group and room windows share: the pictures of the input box
// and their codes, the size rules of what is put in, the clipboard, dropped files, the send
// keys and the send button's menu, the box's context menu, the two open dialogs and the chat
// font. What leaves the window (the box as a message, a file on its own road) stays the
// window's: it hands those two actions in.
#pragma once

#include "UI/FontString.h"
#include "UI/RichEdit.h"
#include "chatwindows/SelEmotionFrm.h"
#include "chatwindows/SelFontFrm.h"
#include "core/ContentLimits.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QMimeData;
class QUrl;
class TBindingEvent;
class TRyBaseButton;
class TRyDcefChatBox;
class TRyDropDownButton;
class TRyPopupMenu;

// What a window checks before it sends its input box: the length limit of its kind of
// message, and whether the box takes the focus back after an empty text only while the window
// is active.
struct TChatSendCheck {
    TContentKind Limit = TContentKind::Chat;
    bool FocusOnlyWhenActive = true;
};

class TChatInput : public QObject {
    Q_OBJECT

public:
    // Sizes compared as the size divided by one MiB, in floating point.
    static constexpr qint64 MiB = 1048576;
    static constexpr double MaxInlinePictureMiB = 6; // larger pictures travel as files
    static constexpr double MaxFileMiB = 500;        // files of this size or more are refused
    static constexpr double MaxLocalCopyMiB = 100;   // larger sent files keep no local copy

    struct TActions {
        // Sends the input box as one message.
        std::function<void()> SendMessage;
        // Sends one file beside the conversation.
        std::function<void(const QString &AFile)> SendFile;
    };

    // The open dialogs; tests answer them in place of the user. The default runs the
    // platform's dialog with multiple selection.
    using TChooseFiles =
        std::function<QStringList(QWidget *AParent, const QString &AFilter, int AFilterIndex)>;
    static TChooseFiles &ChooseFiles();

    TChatInput(QWidget *AWindow, TRyRichEdit *ABox, TRyDropDownButton *ASendButton,
               TActions AActions);
    ~TChatInput() override;

    TRyRichEdit *Box() const { return FBox; }

    // ---- pictures of the box ----
    const std::vector<TRyRichEditImageItem> &ImageList() const { return FImageList; }
    // Keeps an item that stands in the box as text (a mention) for the next message.
    void AddItem(TRyRichEditImageItem AItem) { FImageList.push_back(std::move(AItem)); }
    // Numbers the picture, keeps its code and puts it at the caret.
    void InsertImage(const QString &AFile);
    // A picture put in by the user: inline up to 6 MiB, larger ones as a file when the user
    // agrees.
    void TakePicture(const QString &AFile);
    // The attachment lines of a message whose text is AText: only pictures and mentions whose
    // code is in the text travel (a picture taken out of the box is never uploaded). A part
    // that cannot go (a file in use that is no picture) is reported and nothing is returned:
    // the message does not go without it, and stays in the box.
    [[nodiscard]] std::optional<QString> SuperObjects(const QString &AText) const;
    // Whether AText may leave as a message: an empty one is refused with "不能发送空消息！"
    // and the box takes the focus; one longer than the server takes of its kind is refused
    // with its length.
    bool AcceptTextToSend(const QString &AText, TChatSendCheck ACheck = {}) const;
    // After a send: the list emptied, the box cleared (no typing), the focus back when the
    // window is active.
    void ClearAfterSend();
    // True while the window itself clears the box: that change is no typing.
    bool Clearing() const { return FClearing; }
    // The font string of the box's font, colour included; messages carry it.
    QString FontString() const;

    // ---- files ----
    // The size of a file; -1 for a folder, a missing or an unreadable file.
    static qint64 FileSize(const QString &AFile);
    // Whether a file may be sent as a file; refusals are told to the user.
    static bool AcceptFileToSend(const QString &AFile);
    // A file of the box sent to AReceiverId on its own as a chat message: shown as the
    // user's in AView, uploaded for the receiver to fetch, and kept in the history with the
    // user's own copy of it (up to 100 MiB), which a sent message's links open.
    void SendFileMessage(const QString &AFile, qint32 AReceiverId, TRyDcefChatBox *AView) const;
    // How the user's own copy of a sent file is kept: under a free name up to 100 MiB, or
    // (a picture chosen with 发送文件) under the file's own name whatever its size.
    enum class TOwnCopy { Numbered, WholePicture };
    // As SendFileMessage, under a code the caller made.
    void SendFileCode(const QString &AFile, const QString &ACode, qint32 AReceiverId,
                      TRyDcefChatBox *AView, TOwnCopy ACopy) const;
    // The code a sent file travels under: the name with a new GUID before its extension, or
    // with the GUID it already ends in replaced by the new one.
    static QString FileCode(const QString &AFileName, const QString &AGuid);
    // A file of the box in use by another program: the notice the shell reports.
    static void FireFileInUse(const QString &AFile);
    // Files dropped on the window or the box, in order; a file in use or an empty or
    // unreadable one ends the walk.
    void DropFiles(const QStringList &AFiles);
    // The files of a drop or a clipboard, as local names (never decoded a second time).
    static QStringList LocalFiles(const QMimeData *AData);
    // The clipboard cases of Ctrl+V and "粘贴": true when the box's own paste should follow.
    bool PasteSpecial();
    // The paste of the context menu: the special cases, else the box's own paste.
    void Paste();

    // ---- dialogs and menus ----
    void InsertImagesDialog();
    void OpenInsertFilesDialog(int AFilterIndex);
    void PopupContextMenu();
    // The send button: its main part sends, its arrow shows the send-key menu.
    void SendButtonClicked();
    void PopupSendKeyMenu();
    TRyPopupMenu *SendKeyMenu() const { return FSendKeyMenu.get(); }
    TRyPopupMenu *ContextMenu() const { return FContextMenu.get(); }
    // Whether a key of the box sends with the option in force (Enter or Ctrl+Enter, Alt+S).
    static bool IsSendKey(int AKey, Qt::KeyboardModifiers AModifiers, bool ASendByCtrlEnter);

    // ---- the tool bar ----
    // The input's buttons of a conversation window's tool bar; a window leaves out those it
    // lacks.
    struct TToolButtons {
        TRyBaseButton *Font = nullptr;
        TRyBaseButton *Emotion = nullptr;
        TRyBaseButton *InsertImages = nullptr;
        TRyBaseButton *InsertFiles = nullptr;
        TRyDropDownButton *SnapScreen = nullptr;
    };
    // Each button opens its picker or dialog, the snapshot button captures (its arrow shows
    // the snapshot menu).
    void FollowToolBar(const TToolButtons &AButtons);

    // ---- the chat font ----
    // The font picker above the font button; a second click replaces it.
    void OpenFontPicker(QWidget *AFontButton);
    TfrmSelFont *FontPicker() const { return FFontPicker; }
    const TUIFont &BoxFont() const { return FBoxFont; }
    // Applies the chat font of the options to the box (at least the interface's size).
    void ApplyChatFont();

    // ---- emotions and snapshots ----
    // The emotion picker above the emotion button; a second click replaces it with a fresh
    // one that reads the user's emotions anew.
    void OpenEmotionPicker(QWidget *AEmotionButton);
    TfrmSelEmotion *EmotionPicker() const { return FEmotionPicker; }
    // A system emotion goes into the box; a picture of the user's as a picture of the box
    // (over 6 MiB as a file, when the user agrees).
    void OnSelEmotionFormChange(TfrmSelEmotion *APicker);
    // The snapshot button: its main part captures, its arrow shows the snapshot menu.
    void SetUpSnapScreenButton(TRyDropDownButton *AButton);
    // Captures (hiding the window first when asked) and puts the picture into the box.
    void acSnapScreenExecute();
    // The hide-while-capturing flag: the chat options' (saved) for the one-to-one window, a
    // flag of the window's own, off at first, for the others.
    void SetHideWhenSnapScreenInOptions(bool AInOptions) { FHideInOptions = AInOptions; }
    bool HideWhenSnapScreen() const;
    void acHideWhenSnapScreenExecute();
    TRyPopupMenu *SnapScreenMenu() const { return FSnapScreenMenu.get(); }
    // The conversation view's menu over a picture: "添加到表情".
    void FollowViewPictureMenu(TRyDcefChatBox *AView);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // The box's questions: the code or the file of a picture number.
    void LookUpImage(quint32 AImageId, QString &AValue, bool AFile) const;
    void OnInputBoxCheckImageFile(quint32 &AImageId, QString &AImageCode, const QString &AFile);
    bool KeyDown(QKeyEvent *AEvent);
    bool DropOnBox(const QMimeData *AData);
    void InsertBitmap(const QImage &AImage);
    void OnSelFontFormChange();
    void SetBoxFont(const TUIFont &AFont);
    // The box's text colour on screen: the chosen one where it reads on the window's surface.
    void ShowTypedTextColour();
    void SetSendKey(bool ACtrlEnter);
    bool WindowActive() const;

    QWidget *FWindow;
    TRyRichEdit *FBox;
    TRyDropDownButton *FSendButton;
    TActions FActions;
    std::vector<TRyRichEditImageItem> FImageList;
    bool FClearing = false;
    TUIFont FBoxFont;
    std::unique_ptr<TRyPopupMenu> FSendKeyMenu;
    std::unique_ptr<TRyPopupMenu> FContextMenu;
    QPointer<TfrmSelFont> FFontPicker;
    QPointer<TfrmSelEmotion> FEmotionPicker;
    std::unique_ptr<TRyPopupMenu> FSnapScreenMenu;
    std::unique_ptr<TRyPopupMenu> FViewPictureMenu;
    bool FHideInOptions = false;
    bool FHideWhenSnapScreen = false;
    // Snapshots put into the box: private files, removed once sent or when the window goes.
    QStringList FSnapshotFiles;
    std::unique_ptr<TBindingEvent> FOnChatFontChanged;
};
