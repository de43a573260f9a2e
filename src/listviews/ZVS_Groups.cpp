#include "listviews/ZVS_Groups.h"

#include "directory/DirectoryNotices.h"

#include <QCoreApplication>

TZVS_Groups *gZVS_Groups = nullptr;

namespace {

const TTeamListKind GroupListKind{false,
                                  "ZVS_Groups",
                                  "TZVS_Groups",
                                  QT_TRANSLATE_NOOP("TZVS_TeamList", "我的群组"),
                                  "GroupImages\\group_large.png",
                                  "GroupImages\\group_small.png",
                                  QT_TRANSLATE_NOOP("TZVS_TeamList", "未读消息%1条; "),
                                  false,
                                  true,
                                  true,
                                  Notices::Group};

} // namespace

TZVS_Groups::TZVS_Groups(QObject *AOwner) : TZVS_TeamList<TGroupTraits>(AOwner, GroupListKind) {}

TZVS_Groups::~TZVS_Groups()
{
    if (gZVS_Groups == this)
        gZVS_Groups = nullptr;
}

void InitZVS_Groups(TRyZonePage *APage)
{
    InitListSource(gZVS_Groups, APage);
}
