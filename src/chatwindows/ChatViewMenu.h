// The context menu every conversation view and chat-log view uses: copy and select all,
// clearing where the view is a live conversation, and for a picture or document under the
// pointer: save a copy, add it to the user's emotions, and (pictures only) view it. The view
// names the file it found inside the user's folders; the menu shows the items that make
// sense for it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class TRyDcefChatBox;
class TRyPopupMenu;

class TChatViewMenu : public QObject {
    Q_OBJECT

public:
    // Whether a file under the pointer brings its items: some windows' views offer only the
    // text's items wherever the menu is asked for.
    enum TFileItems { fiOffered, fiNone };

    // The menu opens at the pointer whenever AView asks for its menu. AClear: the menu offers
    // "清屏", which runs AClear.
    explicit TChatViewMenu(TRyDcefChatBox *AView, std::function<void()> AClear = nullptr,
                           TFileItems AFileItems = fiOffered);
    ~TChatViewMenu() override;

    // The extensions whose files the menu offers to save and add (lower case, with the dot);
    // the first four are pictures.
    static const QStringList &FileExtensions();
    // Sets the items for AFile (empty: the text).
    void Prepare(const QString &AFile);
    // Sets the items for the file the view chose.
    void Prepare();
    // Prepares for the view's file and shows the menu at the pointer.
    void Popup();

    // The file under the last menu, empty for the text.
    const QString &CurrentFile() const { return FCurrentFile; }
    TRyPopupMenu *Menu() const { return FMenu.get(); }

    // The copy of AFile under a name the user chose (AChosen) in the save dialog, which asked
    // before it offered an existing file: that file is replaced. A name without an extension
    // takes AFile's, and is numbered until free, since the dialog never asked about it.
    // Returns the target, empty when nothing was copied (ACause then says why, in the
    // person's words).
    static QString SaveCopyAs(const QString &AFile, const QString &AChosen,
                              QString *ACause = nullptr);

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
    TFileItems FFileItems;
    std::unique_ptr<TRyPopupMenu> FMenu;
    QString FCurrentFile;
};
