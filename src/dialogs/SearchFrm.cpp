#include "dialogs/SearchFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/NumberField.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/TelephoneNumber.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Contacts.h"
#include "directory/Groups.h"
#include "directory/Search.h"
#include "listviews/ZVS_Base.h"

#include <QPainter>

#include <limits>
#include <optional>

TfrmSearch *frmSearch = nullptr;

namespace {

const TLogScope kLog = DialogLog("SearchFrm", "TfrmSearch");

constexpr int ResultHeight = 56;

// The numbers the id boxes take: positive 32-bit numbers. A telephone number is no such
// number but a text (TelephoneNumber.h): its leading zero counts.
constexpr TNumberRange IdRange{1, std::numeric_limits<qint32>::max()};

// The number in a box, -1 when it holds none.
qint64 NumberOrNone(const TRyEdit *AEdit)
{
    const TNumberReading reading = TNumberField::Of(AEdit)->Read();
    return reading.Kind == TNumberText::ntNumber ? reading.Value : -1;
}

} // namespace

// The result list of one tab: a row of 56 pixels per user or group of the last answer, with
// its two links at the row's right.
class TSearchResultList : public TZVS_Base {
public:
    TSearchResultList(TfrmSearch *AForm, TRyZoneView *AView, bool AGroups)
        : TZVS_Base(AView), FForm(AForm), FGroups(AGroups)
    {
        SetLogNames("SearchFrm", "TfrmSearch");
        SetZoneView(AView);
        if (ResourceManager)
            FGroupImage =
                ResourceManager->GetImageByName(QStringLiteral("GroupImages\\group_large.png"));
    }

    // The links' rectangles, from the zone's right edge and top.
    static QRect LinkRect(const QRect &AZone, bool AGroups, int AIndex)
    {
        const int right = AZone.right() + 1;
        if (AGroups)
            return AIndex == 0 ? QRect(right - 120, AZone.top() + 4, 50, 16)
                               : QRect(right - 60, AZone.top() + 4, 50, 16);
        return AIndex == 0 ? QRect(right - 130, AZone.top() + 4, 50, 16)
                           : QRect(right - 70, AZone.top() + 4, 60, 16);
    }

    void Fill(int ACount, const std::function<void *(int)> &AItem)
    {
        ChangeZones([&](TZoneList &AList) {
            AList.Clear();
            for (int i = 0; i < ACount; ++i) {
                TZone *zone = AList.Add();
                zone->SetHeight(ResultHeight);
                zone->Data = AItem(i);
            }
        });
    }
    void Clear()
    {
        ChangeZones([](TZoneList &AList) { AList.Clear(); });
    }

    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override
    {
        TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
        AHitTestIndex = -1;
        for (int i = 0; i < 2; ++i) {
            if (LinkRect(ARect, FGroups, i).contains(AX, AY))
                AHitTestIndex = i;
        }
        ZoneView()->setCursor(AHitTestIndex >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override
    {
        TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
        if (!AZone->Data || AHitTestIndex < 0)
            return;
        if (FGroups) {
            const qint32 id = static_cast<TGroup *>(AZone->Data)->GroupId();
            AHitTestIndex == 0 ? FForm->ViewGroup(id) : FForm->JoinGroup(id);
        } else {
            const qint32 id = static_cast<TContact *>(AZone->Data)->UserId();
            AHitTestIndex == 0 ? FForm->ViewUser(id) : FForm->AddUser(id);
        }
    }

    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override
    {
        TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
        if (!FGroups && AZone->Data)
            FForm->ViewUser(static_cast<TContact *>(AZone->Data)->UserId());
    }

    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override
    {
        TZVS_Base::OnDrawClient(ASender, APainter, ARect);
        const TPalette &palette = CurrentPalette();
        APainter.setPen(WithAlpha(palette.Accent, 100));
        APainter.drawRect(ZoneView()->rect().adjusted(0, 0, -1, -1));
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            if (!AZone->Data)
                return;
            const int corner = FrameCornerSize();
            const QRect frame(ARect.left() + 4, ARect.top() + 4, 2 * corner + 40, 2 * corner + 40);
            DrawFrame(APainter, frame, true, AZone->Selected(), APalette);
            const QRect face(ARect.left() + corner + 4, ARect.top() + corner + 4, 40, 40);
            const int textRight = ARect.right() - 160;
            const int x = ARect.left() + 52;
            QString name, id, second, third;
            if (FGroups) {
                auto *group = static_cast<TGroup *>(AZone->Data);
                if (!FGroupImage.isNull())
                    APainter.drawImage(face, FGroupImage);
                name = group->GroupName() + u'(' + QString::number(group->GroupId()) + u')';
                second = group->Introduction();
            } else {
                auto *user = static_cast<TContact *>(AZone->Data);
                DrawFace(APainter, user, face, true, AZone->Selected());
                name = user->GetShowTrueName(false);
                id = QString::number(user->UserId());
                second = user->Signature();
                third = user->DepartName();
            }
            DrawRowText(APainter, name, 12, APalette.Text,
                        QRect(x, ARect.top() + 4, textRight - x, 16));
            if (!id.isEmpty()) {
                const int idLeft = x + std::min(TextWidth(name, 12) + 4, textRight - x);
                DrawRowText(
                    APainter, id, 11, CurrentPalette().Danger,
                    QRect(idLeft, ARect.top() + 5, std::max(0, textRight - idLeft + 60), 16));
            }
            if (!second.isEmpty())
                DrawRowText(APainter, second, 12, APalette.Muted,
                            QRect(x, ARect.top() + 20, textRight - x, 16));
            if (!third.isEmpty())
                DrawRowText(APainter, third, 12, APalette.Muted,
                            QRect(x, ARect.top() + 36, textRight - x, 16));
            const QString links[2] = {QObject::tr("查看资料"), FGroups
                                                                   ? QObject::tr("加入该群")
                                                                   : QObject::tr("添加联系人")};
            for (int i = 0; i < 2; ++i) {
                QFont font = QFont(APainter.font());
                const QRect rect = LinkRect(ARect, FGroups, i);
                const bool hot = AZone->MouseOver() && AZone->HitTestIndex == i;
                font.setUnderline(hot);
                APainter.save();
                DrawRowText(APainter, links[i], 12, APalette.Link, rect.adjusted(0, 0, 20, 0));
                if (hot) {
                    APainter.setPen(APalette.Link);
                    const int w = TextWidth(links[i], 12);
                    APainter.drawLine(rect.left(), rect.bottom(), rect.left() + w, rect.bottom());
                }
                APainter.restore();
            }
        });
    }

private:
    TfrmSearch *FForm;
    bool FGroups;
    QImage FGroupImage;
};

TfrmSearch::TfrmSearch(QWidget *AParent) : TDialogForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(tr("查找添加"));
    CreateControls();
    SetClientSize(506, 381);
    FUserList = new TSearchResultList(this, zvContacts, false);
    FGroupList = new TSearchResultList(this, zvGroups, true);
    for (TRyEdit *edit : {edtUserId, edtUserName, edtActualName, edtNickName, edtPhoneNumber,
                          edtGroupId, edtGroupName})
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { kLog.Guard("btnSearchClick", [&] { btnSearchClick(); }); });

    const auto bind = [this](const auto &ANotice, const char *AName, auto AHandler) {
        FBindings.push_back(ANotice.Subscribe(
            [AName, AHandler](auto... AArgs) { kLog.Guard(AName, [&] { AHandler(AArgs...); }); }));
    };
    bind(OnSearchUsers_Result, "OnCleint_OnSearchUsersResult", [this](qint32 ACode) {
        if (ACode == 0)
            ShowResults(tabUsers);
    });
    bind(OnSearchGroups_Result, "OnCleint_OnSearchGroupsResult", [this](qint32 ACode) {
        if (ACode == 0)
            ShowResults(tabGroups);
    });
    const auto repaint = [this](qint32) { zvContacts->RedrawView(); };
    bind(Notices::OnOtherUserLogin, "OnClient_OtherUserLogin", repaint);
    bind(Notices::OnOtherUserLogout, "OnClient_OtherUserLogout", repaint);
    bind(Notices::OnOtherUserLoginStatusChanged, "OnClient_OtherUserLoginStatusChanged", repaint);
    bind(Notices::OnOtherUserInfoChanged, "OnClient_OtherUserInfoChanged", repaint);
    bind(Notices::OnOtherUserSignatureChanged, "OnClient_OtherUserSignatureChanged", repaint);
    bind(Notices::OnOtherUserFaceChanged, "OnClient_OtherUserFaceChanged", repaint);
    bind(Notices::OnOtherUserPhotoChanged, "OnClient_OtherUserPhotoChanged", repaint);
    UpdateOnlyFindMeById();
    frmSearch = this;
}

TfrmSearch::~TfrmSearch()
{
    FBindings.clear();
    if (frmSearch == this)
        frmSearch = nullptr;
}

void TfrmSearch::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    pgctrlClient = new TRyPageControl(client);
    tsContacts = new TRyTabSheet(pgctrlClient);
    tsContacts->SetPageControl(pgctrlClient);
    tsContacts->SetCaption(tr("查找联系人"));
    tsGroups = new TRyTabSheet(pgctrlClient);
    tsGroups->SetPageControl(pgctrlClient);
    tsGroups->SetCaption(tr("查找群组"));
    pgctrlClient->SetActivePage(tsContacts);
    pgctrlClient->SetOnChange([this](QObject *) {
        if (isVisible())
            UpdateSearchCaption();
    });
    auto *layout = NewLayout();
    layout->Build({
        Row(pgctrlClient).In(client).At(8, 8, 490, 332),
        Row(pgctrlContacts).In(tsContacts).At(0, 0, W, H),
        Row(pgctrlGroups).In(tsGroups).At(0, 0, W, H),
        Row(lblOnlyFindMeById)
            .In(client)
            .At(10, H - 30)
            .Caption(tr("您当前设置了只能通过帐号查找到自己")),
        Row(btnSearch).In(client).At(W - 172, H - 34, 75, 26).Caption(tr("查找")),
        Row(btnCancel).In(client).At(W - 88, H - 34, 75, 26).Caption(tr("取消")),
    });
    CreateOptions();
    lblOnlyFindMeById->SetAutoOpen(false);
    connect(lblOnlyFindMeById, &TRyClickControl::Clicked, this, [] {
        if (DialogWizard)
            DialogWizard->OpenUserProfileForm(QStringLiteral("joinsetting"));
    });
    connect(btnSearch, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnSearchClick", [&] { btnSearchClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
}

void TfrmSearch::CreateOptions()
{
    using namespace Layout;
    FUserPages = MakeWizardPages(pgctrlContacts, 2);
    FGroupPages = MakeWizardPages(pgctrlGroups, 2);
    TRyTabSheet *&userOptions = FUserPages[0];
    TRyTabSheet *&groupOptions = FGroupPages[0];
    const TUIFont text{UIFontName, 12, 0, 0};
    const TUIFont title{UIFontName, 12, 1, 0};
    // The parameter of each option stands in one place; only the chosen one shows.
    const int paramTop = 190;
    auto *layout = NewLayout();
    layout->Build({
        Row(lblContactOptions)
            .In(userOptions)
            .At(16, 12)
            .Font(title)
            .Caption(tr("联系人查找选项")),
        Row(rbUserId).In(userOptions).At(24, 40, 300, 22).Caption(tr("按用户ID查找")),
        Row(rbActualName).In(userOptions).At(24, 66, 300, 22).Caption(tr("按真实姓名查找")),
        Row(rbUserName)
            .In(userOptions)
            .At(24, 92, 300, 22)
            .Caption(tr("按姓名全拼查找（如：张三-zhangsan）")),
        Row(rbNickName)
            .In(userOptions)
            .At(24, 118, 300, 22)
            .Caption(tr("按姓名首字母查找（如：张三-zs）")),
        Row(rbPhoneNumber).In(userOptions).At(24, 144, 300, 22).Caption(tr("按手机号码查找")),
        Row(rbCondition)
            .In(userOptions)
            .At(24, 170, 300, 22)
            .Caption(tr("按条件查找"))
            .Visible(false),
        Row(lblUserId).In(userOptions).At(24, paramTop + 4).Font(text).Caption(tr("用户ID:")),
        Row(edtUserId).In(userOptions).At(100, paramTop, 220, 26).Accessible(tr("用户ID:")),
        Row(lblActualName)
            .In(userOptions)
            .At(24, paramTop + 4)
            .Font(text)
            .Caption(tr("真实姓名:")),
        Row(edtActualName).In(userOptions).At(100, paramTop, 220, 26).Accessible(tr("真实姓名:")),
        Row(lblUserName).In(userOptions).At(24, paramTop + 4).Font(text).Caption(tr("用户名:")),
        Row(edtUserName).In(userOptions).At(100, paramTop, 220, 26).Accessible(tr("用户名:")),
        Row(lblNickName).In(userOptions).At(24, paramTop + 4).Font(text).Caption(tr("用户昵称:")),
        Row(edtNickName).In(userOptions).At(100, paramTop, 220, 26).Accessible(tr("用户昵称:")),
        Row(lblPhoneNumber)
            .In(userOptions)
            .At(24, paramTop + 4)
            .Font(text)
            .Caption(tr("手机号码:")),
        Row(edtPhoneNumber).In(userOptions).At(100, paramTop, 220, 26).Accessible(tr("手机号码:")),
        Row(imgContacts).In(userOptions).At(W - 140, 40, 120, 120),
        Row(lblGroupOptions).In(groupOptions).At(16, 12).Font(title).Caption(tr("群组查找选项")),
        Row(rbGroupId).In(groupOptions).At(24, 40, 300, 22).Caption(tr("按群组ID查找")),
        Row(rbGroupName).In(groupOptions).At(24, 66, 300, 22).Caption(tr("按群名称查找")),
        Row(rbRandom).In(groupOptions).At(24, 92, 300, 22).Caption(tr("随便看看")),
        Row(lblGroupId).In(groupOptions).At(24, paramTop + 4).Font(text).Caption(tr("群组ID:")),
        Row(edtGroupId).In(groupOptions).At(100, paramTop, 220, 26).Accessible(tr("群组ID:")),
        Row(lblGroupName)
            .In(groupOptions)
            .At(24, paramTop + 4)
            .Font(text)
            .Caption(tr("群组名称:")),
        Row(edtGroupName).In(groupOptions).At(100, paramTop, 220, 26).Accessible(tr("群组名称:")),
        Row(imgGroups).In(groupOptions).At(W - 140, 40, 120, 120),
    });
    for (TRyImageBox *box : {imgContacts, imgGroups}) {
        box->SetShowFrame(false);
        box->SetWhiteBackground(false);
    }
    if (ResourceManager) {
        imgContacts->LoadFromGPImage(
            ResourceManager->GetImageByName(QStringLiteral("SearchForm\\SearchContacts.png")));
        imgGroups->LoadFromGPImage(
            ResourceManager->GetImageByName(QStringLiteral("SearchForm\\SearchGroups.png")));
    }
    new TNumberField(edtUserId, tr("用户ID"), IdRange);
    new TNumberField(edtGroupId, tr("群组ID"), IdRange);
    for (TRyEdit *edit : {edtActualName, edtUserName, edtNickName, edtGroupName})
        LimitToField(edit, TTextField::SearchKey);
    LimitToField(edtPhoneNumber, TTextField::Mobile);
    const TRyRadioButton *userRadios[] = {rbUserId, rbActualName, rbUserName, rbNickName,
                                          rbPhoneNumber};
    for (int i = 0; i < 5; ++i)
        connect(userRadios[i], &TRyMarkControl::Changed, this,
                [this, i] { SelectUserOption(TUserOption(i)); });
    const TRyRadioButton *groupRadios[] = {rbGroupId, rbGroupName, rbRandom};
    for (int i = 0; i < 3; ++i)
        connect(groupRadios[i], &TRyMarkControl::Changed, this,
                [this, i] { SelectGroupOption(TGroupOption(i)); });
    rbUserId->SetChecked(true);
    rbGroupId->SetChecked(true);
    SelectUserOption(uoUserId);
    SelectGroupOption(goGroupId);
    CreateResults(tabUsers, FUserPages[1]);
    CreateResults(tabGroups, FGroupPages[1]);
}

void TfrmSearch::CreateResults(TTab ATab, TRyTabSheet *&APage)
{
    using namespace Layout;
    TResultState &state = State(ATab);
    const bool users = ATab == tabUsers;
    state.Pages = users ? pgctrlContacts : pgctrlGroups;
    TRyLabel *&title = users ? lblContactsTitle : lblGroupsTitle;
    TRyZoneView *&view = users ? zvContacts : zvGroups;
    TRyLabel *&page = users ? lblContactsPage : lblGroupsPage;
    TRyLinkLabel *&prior = users ? lblContactsPrior : lblGroupsPrior;
    TRyLinkLabel *&next = users ? lblContactsNext : lblGroupsNext;
    const TUIFont text{UIFontName, 12, 0, 0};
    auto *layout = NewLayout();
    layout->Build({
        Row(title).In(APage).At(8, 4).Font(text).Caption(users ? tr("以下是查找到的联系人:")
                                                               : tr("以下是查找到的群组:")),
        Row(view)
            .In(APage)
            .At(4, 24, W - 8, H - 48)
            .Accessible(users ? tr("联系人查找结果") : tr("群组查找结果")),
        Row(page).In(APage).At(8, H - 20).Font(text).Caption(tr("当前第1页")),
        Row(prior).In(APage).At(W - 100, H - 20).Caption(tr("上一页")),
        Row(next).In(APage).At(W - 50, H - 20).Caption(tr("下一页")),
    });
    state.Title = title;
    state.View = view;
    state.PageLabel = page;
    state.Prior = prior;
    state.Next = next;
    for (TRyLinkLabel *link : {prior, next}) {
        link->SetAutoOpen(false);
        link->setEnabled(false);
    }
    connect(prior, &TRyClickControl::Clicked, this,
            [this, ATab] { kLog.Guard("lblPriorClick", [&] { ChangePage(ATab, -1); }); });
    connect(next, &TRyClickControl::Clicked, this,
            [this, ATab] { kLog.Guard("lblNextClick", [&] { ChangePage(ATab, 1); }); });
}

void TfrmSearch::SelectUserOption(TUserOption AOption)
{
    const std::pair<TRyLabel *, TRyEdit *> params[] = {{lblUserId, edtUserId},
                                                       {lblActualName, edtActualName},
                                                       {lblUserName, edtUserName},
                                                       {lblNickName, edtNickName},
                                                       {lblPhoneNumber, edtPhoneNumber}};
    for (int i = 0; i < 5; ++i) {
        params[i].first->setVisible(i == AOption);
        params[i].second->setVisible(i == AOption);
    }
    if (isVisible())
        params[AOption].second->setFocus();
}

void TfrmSearch::SelectGroupOption(TGroupOption AOption)
{
    lblGroupId->setVisible(AOption == goGroupId);
    edtGroupId->setVisible(AOption == goGroupId);
    lblGroupName->setVisible(AOption == goGroupName);
    edtGroupName->setVisible(AOption == goGroupName);
}

TfrmSearch::TUserOption TfrmSearch::UserOption() const
{
    const TRyRadioButton *radios[] = {rbUserId, rbActualName, rbUserName, rbNickName,
                                      rbPhoneNumber};
    for (int i = 0; i < 5; ++i) {
        if (radios[i]->Checked())
            return TUserOption(i);
    }
    return uoUserId;
}

TfrmSearch::TGroupOption TfrmSearch::GroupOption() const
{
    return rbGroupName->Checked() ? goGroupName : rbRandom->Checked() ? goRandom : goGroupId;
}

void TfrmSearch::SetOpenArguments(int AActivePageIndex, int ADestConntctOrGroupId)
{
    FActivePageIndex = AActivePageIndex;
    FDestConntctOrGroupId = ADestConntctOrGroupId;
}

TfrmSearch::TTab TfrmSearch::ActiveTab() const
{
    return pgctrlClient->ActivePage() == tsGroups ? tabGroups : tabUsers;
}

void TfrmSearch::SetActiveTab(TTab ATab)
{
    pgctrlClient->SetActivePage(ATab == tabGroups ? tsGroups : tsContacts);
    UpdateSearchCaption();
}

bool TfrmSearch::ShowingResults(TTab ATab) const
{
    const TRyPageControl *pages = ATab == tabUsers ? pgctrlContacts : pgctrlGroups;
    return pages->ActivePage() != pages->GetPage(0);
}

int TfrmSearch::PageIndex(TTab ATab) const
{
    return FStates[ATab].PageIndex;
}

void TfrmSearch::UpdateSearchCaption()
{
    btnSearch->SetCaption(ShowingResults(ActiveTab()) ? tr("返回") : tr("查找"));
}

void TfrmSearch::UpdateOnlyFindMeById()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    lblOnlyFindMeById->setVisible(me && me->OnlyFindMeById());
}

void TfrmSearch::showEvent(QShowEvent *AEvent)
{
    TDialogForm::showEvent(AEvent);
    if (!FHasFirstShow) {
        FHasFirstShow = true;
        SetActiveTab(FActivePageIndex != 0 ? tabGroups : tabUsers);
        // The keys go to the field of the chosen way to search (用户ID at first), not to the
        // tabs: typed and Enter right after opening search.
        QWidget *field = nullptr;
        if (ActiveTab() == tabUsers) {
            TRyEdit *const fields[] = {edtUserId, edtActualName, edtUserName, edtNickName,
                                       edtPhoneNumber};
            field = fields[UserOption()];
        } else if (GroupOption() != goRandom) {
            field = GroupOption() == goGroupName ? edtGroupName : edtGroupId;
        }
        if (field)
            field->setFocus(Qt::ActiveWindowFocusReason);
    }
    UpdateOnlyFindMeById();
}

bool TfrmSearch::Validate()
{
    const auto require = [](TRyEdit *AEdit, const QString &AMessage) {
        if (!AEdit->text().trimmed().isEmpty())
            return true;
        RyMessageBox(AMessage, mbtOK, mbiWarning);
        AEdit->setFocus();
        return false;
    };
    // A number box holds a number of its range.
    const auto number = [](TRyEdit *AEdit) {
        return TNumberField::Of(AEdit)->Check(-1).has_value();
    };
    if (ActiveTab() == tabUsers) {
        switch (UserOption()) {
        case uoUserId:
            return require(edtUserId, tr("请输入您要查找的用户账号！")) && number(edtUserId);
        case uoActualName:
            return require(edtActualName, tr("请输入您要查找的真实姓名！"));
        case uoNickName:
            return require(edtNickName, tr("请输入您要查找的用户昵称！"));
        case uoUserName:
            return true;
        case uoPhoneNumber:
            // An empty number means none.
            if (edtPhoneNumber->text().trimmed().isEmpty()
                || IsTelephoneNumber(edtPhoneNumber->text()))
                return true;
            RyMessageBox(tr("手机号码只能由数字组成，可用“-”或空格分隔！"), mbtOK, mbiWarning);
            edtPhoneNumber->setFocus();
            edtPhoneNumber->selectAll();
            return false;
        }
        return true;
    }
    switch (GroupOption()) {
    case goGroupId:
        return require(edtGroupId, tr("请输入您要查找的群组ID！")) && number(edtGroupId);
    case goGroupName:
        return require(edtGroupName, tr("请输入您要查找的群组名称！"));
    case goRandom:
        return true;
    }
    return true;
}

void TfrmSearch::btnSearchClick()
{
    const TTab tab = ActiveTab();
    TResultState &state = State(tab);
    if (ShowingResults(tab)) {
        btnSearch->SetCaption(tr("查找"));
        state.Pages->SetActivePage(state.Pages->GetPage(0));
        (tab == tabUsers ? FUserList : FGroupList)->Clear();
        state.PageIndex = 1;
        state.ShownPage = 0;
        return;
    }
    if (!Validate())
        return;
    btnSearch->SetCaption(tr("返回"));
    state.Pages->SetActivePage(state.Pages->GetPage(1));
    state.ShownPage = 0;
    SendSearch(tab);
}

void TfrmSearch::SendSearch(TTab ATab)
{
    TResultState &state = State(ATab);
    state.Title->SetCaption(tr("正在查找..."));
    if (!GlobalClient)
        return;
    TSearchManager *search = GlobalClient->SearchManager();
    if (ATab == tabUsers) {
        qint32 userId = -1;
        QString phone, userName, nickName, actualName;
        switch (UserOption()) {
        case uoUserId:
            userId = qint32(NumberOrNone(edtUserId));
            break;
        case uoActualName:
            actualName = edtActualName->text().trimmed();
            break;
        case uoUserName:
            userName = edtUserName->text().trimmed();
            break;
        case uoNickName:
            nickName = edtNickName->text().trimmed();
            break;
        case uoPhoneNumber:
            phone = edtPhoneNumber->text().trimmed();
            break;
        }
        search
            ->SearchUsers(phone, userId, userName, nickName, actualName, QString(), -1, -1, -1, -1,
                          -1, -1, -1, PageSize, state.PageIndex)
            .Then(this, [this, ATab](const TRequestResult &AResult) {
                if (!AResult.Done())
                    ShowFailure(ATab, AResult.Reason);
            });
        return;
    }
    const TGroupOption option = GroupOption();
    const qint32 type = option == goGroupId ? 1 : option == goGroupName ? 2 : 0;
    const qint32 groupId = option == goGroupId ? qint32(NumberOrNone(edtGroupId)) : -1;
    const QString name = option == goGroupName ? edtGroupName->text().trimmed() : QString();
    search->SearchGroups(type, groupId, name, PageSize, state.PageIndex)
        .Then(this, [this, ATab](const TRequestResult &AResult) {
            if (!AResult.Done())
                ShowFailure(ATab, AResult.Reason);
        });
}

void TfrmSearch::ChangePage(TTab ATab, int ADelta)
{
    TResultState &state = State(ATab);
    if (ADelta > 0 && state.View->GetTotalZoneCount(false) <= PageSize - 1)
        return;
    if (ADelta < 0 && state.PageIndex <= 1)
        return;
    state.PageIndex += ADelta;
    state.Prior->setEnabled(false);
    state.Next->setEnabled(false);
    SendSearch(ATab);
}

void TfrmSearch::ShowFailure(TTab ATab, const QString &AReason)
{
    TResultState &state = State(ATab);
    // A search that failed keeps what the list showed of this search, never an older one.
    state.Title->SetCaption(tr("查找失败：") + AReason);
    if (state.ShownPage == 0) {
        (ATab == tabUsers ? FUserList : FGroupList)->Clear();
        state.PageIndex = 1;
    } else {
        state.PageIndex = state.ShownPage;
    }
    const int shown = state.View->GetTotalZoneCount(false);
    state.Prior->setEnabled(state.PageIndex > 1);
    state.Next->setEnabled(shown > PageSize - 1);
}

void TfrmSearch::ShowResults(TTab ATab)
{
    TResultState &state = State(ATab);
    if (!GlobalClient)
        return;
    TSearchManager *search = GlobalClient->SearchManager();
    int count = 0;
    if (ATab == tabUsers) {
        const TSearchUserList &list = search->UsersResultList();
        count = list.Count();
        FUserList->Fill(count, [&](int i) -> void * { return list.Items(i); });
    } else {
        const TSearchGroupList &list = search->GroupsResultList();
        count = list.Count();
        FGroupList->Fill(count, [&](int i) -> void * { return list.Items(i); });
    }
    state.ShownPage = state.PageIndex;
    state.Title->SetCaption(count == 0         ? tr("没有找到！")
                            : ATab == tabUsers ? tr("以下是查找到的联系人:")
                                               : tr("以下是查找到的群组:"));
    state.PageLabel->SetCaption(tr("当前第") + QString::number(state.PageIndex) + tr("页,共搜索到")
                                + QString::number(count) + tr("个"));
    state.Prior->setEnabled(state.PageIndex > 1);
    state.Next->setEnabled(count > PageSize - 1);
}

void TfrmSearch::ViewUser(qint32 AUserId)
{
    if (!DialogWizard)
        return;
    if (AUserId == SignedInUserId())
        DialogWizard->OpenUserProfileForm(QString());
    else
        DialogWizard->OpenViewContactForm(AUserId, QString());
}

void TfrmSearch::AddUser(qint32 AUserId)
{
    if (AUserId == SignedInUserId()) {
        RyMessageBox(tr("不能添加自己为联系人！"), mbtOK, mbiWarning);
        return;
    }
    std::optional<QString> known;
    if (GlobalClient) {
        TContactManager *contacts = GlobalClient->ContactManager();
        auto guard = contacts->Guard();
        if (TContact *contact = contacts->FindContact(QString::number(AUserId), false))
            known = contact->GetShowTrueName(false);
    }
    if (known) {
        RyMessageBox(DisplayText(*known) + tr("已经是您的联系人！"), mbtOK, mbiWarning);
        return;
    }
    if (DialogWizard)
        DialogWizard->OpenAddContactForm(AUserId);
}

void TfrmSearch::ViewGroup(qint32 AGroupId)
{
    if (DialogWizard)
        DialogWizard->OpenViewGroupForm(AGroupId);
}

void TfrmSearch::JoinGroup(qint32 AGroupId)
{
    if (!GlobalClient)
        return;
    std::optional<QString> memberOf;
    {
        TGroupManager *groups = GlobalClient->GroupManager();
        auto guard = groups->Guard();
        if (TGroup *group = groups->FindGroup(AGroupId, false))
            memberOf = group->GroupName();
    }
    if (memberOf) {
        RyMessageBox(tr("您已是群 ") + DisplayText(*memberOf) + tr(" 的成员！"), mbtOK,
                     mbiWarning);
        return;
    }
    TGroup *found = GlobalClient->SearchManager()->GetGroupFromGroupsResultList(AGroupId);
    if (found && DialogWizard)
        DialogWizard->OpenJoinGroupForm(AGroupId, found->GroupName(),
                                        TGroupJoinSetting(found->JoinSetting()));
}

void OpenSearchForm(int AActivePageIndex, int ADestConntctOrGroupId)
{
    kLog.Guard("OpenSearchForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmSearch)
            new TfrmSearch();
        frmSearch->SetOpenArguments(AActivePageIndex, ADestConntctOrGroupId);
        ShowAndRaise(frmSearch);
    });
}

void CloseSearchForm()
{
    kLog.Guard("CloseSearchForm", [&] {
        if (TfrmSearch *form = frmSearch) {
            frmSearch = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterSearchForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenSearchForm = OpenSearchForm;
    AWizard.Routines.CloseSearchForm = CloseSearchForm;
}
