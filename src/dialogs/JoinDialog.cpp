#include "dialogs/JoinDialog.h"

#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PackImages.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "directory/Groups.h"
#include "directory/Search.h"

TJoinDialog::TJoinDialog(QSize AClientSize, int APageCount, QWidget *AParent)
    : TDialogForm(AParent)
{
    SetToolDialogStyle();
    pgctrlClient = new TRyPageControl(pnlClient);
    FPages = MakeWizardPages(pgctrlClient, APageCount);
    FGPBitmap_Warning = PackImage(QStringLiteral("Others\\warning.png"));
    FGPBitmap_OK = PackImage(QStringLiteral("Others\\ok.png"));
    SetClientSize(AClientSize.width(), AClientSize.height());
}

void TJoinDialog::BuildCard(int ASide, TRyImageBox *&APicture,
                            const QList<std::pair<TRyLabel **, int>> &ALabels)
{
    using namespace Layout;
    constexpr int Margin = 20;
    const TUIFont text{UIFontName, 12, 0, 0};
    const int pagesLeft = Margin + ASide + 20;
    std::vector<TLayoutRow> rows{
        Row(APicture).In(pnlClient).At(Margin, Margin, ASide, ASide),
        Row(pgctrlClient).In(pnlClient).At(pagesLeft, 12, W - pagesLeft - 12, H - 64),
    };
    for (const auto &[label, line] : ALabels)
        rows.push_back(
            Row(*label).In(pnlClient).At(Margin, Margin + ASide + 10 + 22 * line).Font(text));
    NewLayout()->Build(rows);
    APicture->SetWhiteBackground(false);
}

int TJoinDialog::PageIndex() const
{
    return std::max(0, int(FPages.indexOf(pgctrlClient->ActivePage())));
}

void TJoinDialog::ShowPage(int APage)
{
    pgctrlClient->SetActivePage(FPages.value(APage));
}

TJoinGroupDialog::TJoinGroupDialog(int AClientHeight, int APageCount, QWidget *AParent)
    : TJoinDialog(QSize(457, AClientHeight), APageCount, AParent)
{
    BuildCard(130, imgboxGroup, {{&lblGroupId, 0}, {&lblGroupName, 1}});
    imgboxGroup->setAccessibleName(tr("群组"));
    if (ResourceManager)
        imgboxGroup->LoadFromGPImage(ResourceManager->Group_Super());
}

void TJoinGroupDialog::ShowGroup(qint32 AGroupId, const QString &AGroupName)
{
    lblGroupId->SetCaption(AGroupId ? tr("群ID: ") + QString::number(AGroupId) : QString());
    lblGroupName->SetCaption(DisplayText(AGroupName));
}

QString TJoinGroupDialog::KnownGroupName(qint32 AGroupId)
{
    if (!GlobalClient)
        return QString();
    {
        TGroupManager *groups = GlobalClient->GroupManager();
        const auto guard = groups->Guard();
        if (const TGroup *group = groups->FindGroup(AGroupId, false))
            return group->GroupName();
    }
    const TSearchManager *search = GlobalClient->SearchManager();
    const TGroup *group = search ? search->GetGroupFromGroupsResultList(AGroupId) : nullptr;
    return group ? group->GroupName() : QString();
}
