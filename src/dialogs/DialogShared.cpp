#include "dialogs/DialogShared.h"

#include "UI/ComboBox.h"
#include "UI/CustomControl.h"
#include "UI/ControlsCommon.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "core/SafePath.h"
#include "dialogs/GroupTitlePanel.h"
#include "directory/Contacts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

TDialogForm::TDialogForm(QWidget *AParent) : TRyToolForm(AParent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    pnlClient = new TRyPanel(this);
}

TLayoutTable *TDialogForm::NewLayout()
{
    auto *table = new TLayoutTable(this);
    FLayouts.append(table);
    return table;
}

void TDialogForm::SetClientSize(int AWidth, int AHeight)
{
    ResizeClient(QSize(AWidth, AHeight));
    PlaceClientPanel();
    CentreOnScreen(this);
}

void TDialogForm::SetToolDialogStyle()
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void TDialogForm::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    TRyToolForm::keyPressEvent(AEvent);
}

void TDialogForm::resizeEvent(QResizeEvent *AEvent)
{
    TRyToolForm::resizeEvent(AEvent);
    PlaceClientPanel();
}

void TDialogForm::showEvent(QShowEvent *AEvent)
{
    TRyToolForm::showEvent(AEvent);
    if (FAligned)
        return;
    FAligned = true;
    // Pages of hidden page controls take their size only when shown: they are sized here,
    // between two placements, so that nested pages read their parents' final sizes.
    const auto realign = [this] {
        for (TLayoutTable *table : FLayouts)
            table->Realign();
    };
    for (int pass = 0; pass < 2; ++pass) {
        realign();
        for (TRyPageControl *pages : findChildren<TRyPageControl *>()) {
            for (int i = 0; i < pages->PageCount(); ++i)
                pages->GetPage(i)->setGeometry(pages->DisplayRect());
        }
    }
    realign();
}

void TDialogForm::PlaceClientPanel()
{
    pnlClient->setGeometry(BorderLeftWidth(), BorderTopHeight() + TitleHeight(),
                           width() - BorderLeftWidth() - BorderRightWidth(),
                           height() - BorderTopHeight() - TitleHeight() - BorderBottomHeight());
}

QList<TRyTabSheet *> MakeWizardPages(TRyPageControl *APages, int ACount)
{
    QList<TRyTabSheet *> sheets;
    for (int i = 0; i < ACount; ++i) {
        auto *sheet = new TRyTabSheet(APages);
        sheet->SetPageControl(APages);
        sheets.append(sheet);
    }
    APages->HideAllTabs();
    APages->SetActivePage(sheets.value(0));
    return sheets;
}

void ShowAndRaise(QWidget *AForm)
{
    if (AForm->isMinimized())
        AForm->showNormal();
    AForm->show();
    AForm->update();
    AForm->raise();
    AForm->activateWindow();
}

void CentreOnScreen(QWidget *AForm)
{
    const QScreen *screen = AForm->screen() ? AForm->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    AForm->move(area.center() - QPoint(AForm->width() / 2, AForm->height() / 2));
}

void FillContactGroupChoice(TRyComboBox *ACombo, QStringList &AIds)
{
    QStringList names;
    AIds.clear();
    if (GlobalClient) {
        TContactManager *contacts = GlobalClient->ContactManager();
        auto guard = contacts->Guard();
        for (const auto &group : *contacts->Groups()) {
            const qint32 id = group->ContactGroupId();
            if (id == StrangerGroupId || id == BlackListGroupId || id == MyDevicesGroupId)
                continue;
            names.append(group->ContactGroupName());
            AIds.append(QString::number(id));
        }
    }
    // A group is one of the list's: typed text would be no group at all.
    ACombo->SetEditMode(false);
    ACombo->SetItems(names);
    ACombo->SetItemIndex(names.isEmpty() ? -1 : 0);
}

QImage DefaultSuperFace(TUserSex ASex, bool AGray)
{
    if (!ResourceManager)
        return QImage();
    if (ASex == usWomen)
        return AGray ? ResourceManager->Women_Super_Gray() : ResourceManager->Women_Super();
    return AGray ? ResourceManager->Man_Super_Gray() : ResourceManager->Man_Super();
}

void ShowUserCard(TRyImageBox *AFace, TRyLabel *AUserId, TRyLabel *AUserName, TRyLabel *ANickName,
                  const TOtherUser &AUser)
{
    AFace->LoadFromGPImage(DefaultSuperFace(AUser.Sex()));
    AUserId->hide();
    AUserName->SetCaption(QObject::tr("用户:") + DisplayText(AUser.UserName()));
    ANickName->SetCaption(QObject::tr("昵称:") + DisplayText(AUser.NickName()));
}

std::unique_ptr<TBindingEvent> FollowUserCard(qint32 AUserId, TRyImageBox *AFace,
                                              TRyLabel *AIdLabel, TRyLabel *ANameLabel,
                                              TRyLabel *ANickLabel)
{
    QPointer<TRyImageBox> face(AFace);
    auto subscription = Notices::OnGetUserInfo.Subscribe([=](TOtherUser *AUser) {
        if (face && AUser && AUser->UserId() == AUserId)
            ShowUserCard(face, AIdLabel, ANameLabel, ANickLabel, *AUser);
    });
    if (GlobalClient)
        GlobalClient->GetUserInfo(QString::number(AUserId));
    return subscription;
}

QString OwnCaption(const QString &AText)
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    return (me ? DisplayText(me->GetShowTrueName(false)) : QString()) + AText;
}

qint32 SignedInUserId()
{
    if (!GlobalClient || !GlobalClient->CurrentUser())
        return 0;
    return GlobalClient->CurrentUser()->UserId();
}

TServerWait &DialogServerWait()
{
    static TServerWait wait;
    return wait;
}

void SetupPageNavigation(TRyZoneView *AView, const QList<TPageNavItem> &AItems,
                         std::function<int()> AActivePage, std::function<void(int)> AShowPage)
{
    AView->SetShadeTimerEnable(false);
    TZoneList *zones = AView->LockZoneList();
    for (const TPageNavItem &item : AItems) {
        TZone *zone = zones->Add();
        zone->SetZoneName(item.Text);
        zone->SetHeight(26);
        zone->Tag = item.Tag;
    }
    AView->UnLockZoneList();
    TZoneEvents &events = AView->Events();
    events.OnDrawZone = [AItems, AActivePage](QObject *, QPainter &APainter, TZone *AZone,
                                              const QRect &ARect) {
        const TPalette &palette = CurrentPalette();
        const QRect r = ARect.adjusted(1, 1, -1, -1);
        APainter.setRenderHint(QPainter::Antialiasing);
        const bool selected = AZone->Tag == AActivePage();
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(r, 3, 3);
            APainter.fillPath(path, WithAlpha(palette.Accent, 100));
        }
        for (const TPageNavItem &item : AItems) {
            if (item.Tag == AZone->Tag && !item.Icon.isNull())
                DrawReadableIcon(APainter, QRect(r.left() + 11, r.top() + 4, 16, 16), item.Icon);
        }
        APainter.setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
        APainter.setPen(!selected && AZone->MouseOver() ? palette.Link : palette.Text);
        APainter.drawText(QRect(r.left() + 30, r.top() + 4, r.width() - 30, 18),
                          Qt::AlignLeft | Qt::AlignVCenter, AZone->ZoneName());
    };
    events.OnClickZone = [AShowPage](QObject *, TZone *AZone, const QRect &, int) {
        AShowPage(AZone->Tag);
    };
}

QString PicturesInProgressFolder()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    if (!me || me->GetUserPath().isEmpty())
        return QString();
    const QString folder = me->GetUserPath_CacheFiles() + QStringLiteral("/Pictures");
    return ForcePrivateDirectories(folder) ? folder : QString();
}
