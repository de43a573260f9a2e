// The context menu of a conversation view and of a chat-log view: copy and select all,
// clearing where the view is a live conversation, and for a picture or document under the
// pointer: save a copy, add it to the user's emotions, and (pictures only) view it. The
// view names the file it found inside the user's folders; the menu shows the items that
// make sense for it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QWidget;
class TRyDcefChatBox;
class TRyPopupMenu;

class TChatViewMenu : public QObject {
    Q_OBJECT

public:
    // How "另存为..." treats a name that exists: a numbered free name is found (Numbered), or
    // the file is replaced after the save dialog's own question (Replace).
    enum TSaveMode { smNumbered, smReplace };

    // AClear: the menu offers "清屏", which runs AClear.
    TChatViewMenu(TRyDcefChatBox *AView, TSaveMode ASaveMode,
                  std::function<void()> AClear = nullptr);
    ~TChatViewMenu() override;

    // The extensions whose files the menu offers to save and add (lower case, with the dot);
    // the first four are pictures.
    static const QStringList &FileExtensions();
    // Sets the items for the view's chosen file (empty: the text) and returns that file.
    QString Prepare();
    // Prepares and shows the menu at the pointer.
    void Popup();

    // The file under the last menu, empty for the text.
    const QString &CurrentFile() const { return FCurrentFile; }
    TRyPopupMenu *Menu() const { return FMenu.get(); }

    // The copy of AFile under a name the user chose (AChosen): a name without an extension
    // takes AFile's; by ASaveMode a name that exists is numbered until free ("(1)", then
    // "(1)(2)") or replaced. Returns the target, empty when nothing was copied.
    static QString SaveCopyAs(const QString &AFile, const QString &AChosen, TSaveMode ASaveMode);

    void acCopyExecute();
    void acSelectAllExecute();
    void acSaveAsExecute();
    void acAddEmotionExecute();
    void acViewImageExecute();

    QAction *acCopy = nullptr;
    QAction *acSelectAll = nullptr;
    QAction *acClear = nullptr;
    QAction *miIsImage_Line = nullptr;
    QAction *acSaveAs = nullptr;
    QAction *acAddEmotion = nullptr;
    QAction *acViewImage = nullptr;

private:
    TRyDcefChatBox *FView;
    TSaveMode FSaveMode;
    std::unique_ptr<TRyPopupMenu> FMenu;
    QString FCurrentFile;
};
