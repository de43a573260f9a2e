// The context menu of a conversation view: copy, select all and clear always, and over a
// picture or a document that exists in the user's folders also save as, add to the emotions
// and, for a picture, view it. The view tells which file lies under the pointer.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QWidget;
class TRyDcefChatBox;
class TRyPopupMenu;

class TChatBoxMenu : public QObject {
    Q_OBJECT

public:
    // AClear empties the view ("清屏"); a menu without it offers no such item.
    TChatBoxMenu(QWidget *AWindow, TRyDcefChatBox *AView, std::function<void()> AClear);
    ~TChatBoxMenu() override;

    // Whether the file actions apply: a picture or a document that exists.
    static bool AllowsFileActions(const QString &AFile);
    // Sets the items for the file under the pointer (empty: the text) and shows the menu.
    void Popup(const QString &AFile);
    // The items for the file, without showing the menu.
    void Prepare(const QString &AFile);
    const QString &CurrentFile() const { return FCurrentFile; }
    TRyPopupMenu *Menu() const { return FMenu.get(); }

    QAction *acCopy = nullptr;
    QAction *acSelectAll = nullptr;
    QAction *acClear = nullptr;
    QAction *miFileLine = nullptr;
    QAction *acSaveAs = nullptr;
    QAction *acAddEmotion = nullptr;
    QAction *acViewImage = nullptr;

private:
    void Copy();
    void SaveAs();

    QWidget *FWindow;
    TRyDcefChatBox *FView;
    std::unique_ptr<TRyPopupMenu> FMenu;
    QString FCurrentFile;
};
