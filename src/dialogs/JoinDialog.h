// What the join windows share, those between users and those of groups: a card on the left
// (a picture with labels under it), a page control without tabs beside it, the buttons
// below, and the tick and warning pictures of their last pages.
#pragma once

#include "dialogs/DialogShared.h"

#include <utility>

class TRyImageBox;
class TRyLabel;
class TRyPageControl;
class TRyTabSheet;

class TJoinDialog : public TDialogForm {
    Q_OBJECT

public:
    TJoinDialog(QSize AClientSize, int APageCount, QWidget *AParent = nullptr);

    int PageIndex() const;
    void ShowPage(int APage);

    TRyPageControl *pgctrlClient = nullptr;

protected:
    // The card: APicture, ASide pixels square, in the top left corner; each label on its line
    // under it (labels on the same line take turns); the pages beside the card.
    void BuildCard(int ASide, TRyImageBox *&APicture,
                   const QList<std::pair<TRyLabel **, int>> &ALabels);

    QList<TRyTabSheet *> FPages;
    QImage FGPBitmap_Warning;
    QImage FGPBitmap_OK;
};

// The join-group windows: the group's large picture with its id and name under it.
class TJoinGroupDialog : public TJoinDialog {
    Q_OBJECT

public:
    TJoinGroupDialog(int AClientHeight, int APageCount, QWidget *AParent = nullptr);

    // "群ID: " and the id, and the name; both empty for a group of id 0.
    void ShowGroup(qint32 AGroupId, const QString &AGroupName);
    // The group's name as this user knows it: one of the user's own groups (a manager answers
    // requests to join those), else one the last search found; empty when neither holds it.
    static QString KnownGroupName(qint32 AGroupId);

    TRyImageBox *imgboxGroup = nullptr;
    TRyLabel *lblGroupId = nullptr;
    TRyLabel *lblGroupName = nullptr;
};
