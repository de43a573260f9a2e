/*
 * Shows another user's profile read-only, on a general page and a photo page, in one window per
 * user id. Opening takes the user from the client's known users or else from the search results,
 * fills the boxes and then subscribes to the notices about that user. A notice carrying the
 * window's id looks the user up again and refills the whole window, while the contact notices just
 * switch the add button. FUserId ties these parts together: LoadUser sets it before anything is
 * subscribed or requested, and it has to run once per window, since a second call would subscribe
 * again.
 */
#include "dialogs/ViewContactFrm.h"

#include "dialogs/GroupTitlePanel.h"

#include "UI/Button.h"
#include "UI/CaptionEdit.h"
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
#include "core/BindingEvents.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "core/ProfileTables.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Search.h"
#include "dialogwizard/DialogWizard.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

const TLogScope kLog = DialogLog("ViewContactFrm", "TfrmViewContact");

TFormList<TfrmViewContact> &Forms()
{
    static TFormList<TfrmViewContact> forms;
    return forms;
}

// A hidden user counts as offline here, so the face does not give the hiding away; other statuses
// keep the colours.
bool IsGray(const TOtherUser &AUser)
{
    return AUser.LoginStatus() == lsOffline || AUser.LoginStatus() == lsHide;
}

constexpr int FieldHeight = 21;
constexpr int RowStep = 23;
constexpr int LabelWidth = 64;

} // namespace

namespace ProfileText {

// User 1001 named "li" gives "li(1001)"; a user whose name is also "1001" gives just "1001", so
// the number is not shown twice.
QString Account(const TOtherUser &AUser)
{
    const QString id = QString::number(AUser.UserId());
    return AUser.UserName() == id ? id : AUser.UserName() + u'(' + id + u')';
}

// A part that is 0 is left out together with its unit: 1990, 0, 5 gives "1990年05日", and three
// zeros give an empty text. Year, month and day are not checked against the calendar.
QString Birthday(int AYear, int AMonth, int ADay)
{
    QString text;
    if (AYear != 0)
        text += QString::asprintf("%.4d", AYear) + QObject::tr("年");
    if (AMonth != 0)
        text += QString::asprintf("%.2d", AMonth) + QObject::tr("月");
    if (ADay != 0)
        text += QString::asprintf("%.2d", ADay) + QObject::tr("日");
    return text;
}

// -1 means that no age is given and leaves the box empty; 0 is a real value and shows as "0".
QString Age(int AAge)
{
    return AAge == -1 ? QString() : QString::number(AAge);
}

} // namespace ProfileText

TfrmViewContact::TfrmViewContact(QWidget *AParent) : TDialogForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The icons have to be loaded before CreateControls, which hands them to the navigation by way
    // of SetupNavigation. Without a resource manager they stay null images and the window still
    // opens.
    if (ResourceManager) {
        FSmallIcon_General =
            ResourceManager->GetImageByName(QStringLiteral("SmallIcons\\UserInfo\\general.png"));
        FSmallIcon_Photo =
            ResourceManager->GetImageByName(QStringLiteral("SmallIcons\\UserInfo\\photo.png"));
    }
    CreateControls();
    // CreateFields computes its columns from the same 626, written there as a number, so a new
    // width has to be changed in both places.
    SetClientSize(626, 509);
    ShowPage(pgGeneral);
    Forms().Add(this);
}

TfrmViewContact::~TfrmViewContact()
{
    // The subscriptions capture this window, so they are dropped before anything else of it goes.
    FBindings.clear();
    Forms().Remove(this);
}

void TfrmViewContact::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    pgctrlClient = new TRyPageControl(client);
    // FPages is indexed by TPage, so the count given here and the order of the pages have to agree
    // with that enum.
    FPages = MakeWizardPages(pgctrlClient, 2);
    TRyTabSheet *&general = FPages[pgGeneral];
    TRyTabSheet *&photo = FPages[pgPhoto];
    const TUIFont title{UIFontName, 12, 1, 0};
    auto *layout = NewLayout();
    // W and H stand for the size of the parent named in the row. With the client at 626 by 509 the
    // page control gets 462 by 457, and the two buttons start at x 450 and 535, which leaves 10
    // pixels between them.
    layout->Build({
        Row(imgboxFace).In(client).At(12, 12, 130, 130).Accessible(tr("头像")),
        Row(zvItems).In(client).At(12, 152, 130, 56).Accessible(tr("资料")),
        Row(pgctrlClient).In(client).At(154, 8, W - 164, H - 52),
        Row(btnAddContact).In(client).At(W - 176, H - 36, 75, 26).Caption(tr("添加联系人")),
        Row(btnClose).In(client).At(W - 91, H - 36, 75, 26).Caption(tr("关闭")),
        Row(pnlGeneralTitle).In(general).At(0, 0, W, 24).Font(title).Caption(tr("基本资料")),
        Row(pnlPhotoTitle).In(photo).At(0, 0, W, 24).Font(title).Caption(tr("形象照片")),
        Row(imgPhoto).In(photo).At(12, 34, 150, 170).Accessible(tr("形象照片")),
    });
    for (TRyGroupTitlePanel *panel : {pnlGeneralTitle, pnlPhotoTitle}) {
        panel->SetCaptionLeft(2);
        panel->setAccessibleName(panel->Caption());
    }
    imgboxFace->SetWhiteBackground(false);
    imgPhoto->SetWhiteBackground(false);
    CreateFields(general);
    SetupNavigation();
    connect(btnAddContact, &TRyBaseButton::clicked, this, [this] {
        if (DialogWizard)
            DialogWizard->OpenAddContactForm(FUserId);
    });
    connect(btnClose, &TRyBaseButton::clicked, this, [this] { close(); });
}

// Walks one table of fields with a cursor made of a column (0 or 1) and a y position, placing the
// caption, the box and, for phones, the short-number box. A new field needs just a table row, but
// the rows below it move down, so the total height has to be checked against the page.
void TfrmViewContact::CreateFields(QWidget *APage)
{
    // The fields in reading order: two to a row, a wide one alone; a phone has its short
    // number beside it.
    struct TField {
        const char *Label;
        QWidget *Edit;
        TRyEdit *Short;
        bool Wide;
        int Height;
    };
    // The member is passed by reference: the call creates the box, stores it in the member and
    // returns it for the table, so the field has its pointer before FillFromUser uses it.
    const auto memo = [APage](TRyMemo *&AMemo) {
        AMemo = new TRyMemo(APage);
        AMemo->setReadOnly(true);
        return AMemo;
    };
    const auto edit = [APage](TRyEdit *&AEdit) {
        AEdit = new TRyEdit(APage);
        AEdit->setReadOnly(true);
        return AEdit;
    };
    // A braced list is evaluated from left to right, so the boxes are created in reading order,
    // with a short number right after its phone. Qt's default tab order follows creation, so
    // moving a row moves its tab stop too.
    const std::vector<TField> fields = {
        {"帐　　号:", edit(edtUserId), nullptr, false, FieldHeight},
        {"昵　　称:", edit(edtNickName), nullptr, false, FieldHeight},
        {"真实姓名:", edit(edtActualName), nullptr, false, FieldHeight},
        {"性　　别:", edit(edtSex), nullptr, false, FieldHeight},
        {"年　　龄:", edit(edtAge), nullptr, false, FieldHeight},
        {"生　　日:", edit(edtBirth), nullptr, false, FieldHeight},
        {"省　　份:", edit(edtProvince), nullptr, false, FieldHeight},
        {"城　　市:", edit(edtCity), nullptr, false, FieldHeight},
        {"个性签名:", memo(mmSignature), nullptr, true, 34},
        {"电话:", edit(edtTelephone), edit(edtTelephone_Short), false, FieldHeight},
        {"电话2:", edit(edtTelephone2), edit(edtTelephone2_Short), false, FieldHeight},
        {"手机:", edit(edtMobile), edit(edtMobile_Short), false, FieldHeight},
        {"手机2:", edit(edtMobile2), edit(edtMobile2_Short), false, FieldHeight},
        {"传真:", edit(edtFax), nullptr, false, FieldHeight},
        {"QQ:", edit(edtQQ), nullptr, false, FieldHeight},
        {"微信:", edit(edtWeixin), nullptr, false, FieldHeight},
        {"微博:", edit(edtWeibo), nullptr, false, FieldHeight},
        {"Email:", edit(edtEmail), nullptr, false, FieldHeight},
        {"地址:", edit(edtAddress), nullptr, false, FieldHeight},
        {"办公室号:", edit(edtRoomNumber), nullptr, false, FieldHeight},
        {"科室名称:", edit(edtRoomName), nullptr, false, FieldHeight},
        {"身份证号:", edit(edtIdNumber), nullptr, false, FieldHeight},
        {"车牌号:", edit(edtCarNumber), nullptr, false, FieldHeight},
        {"个人主页:", edit(edtHomePage), nullptr, true, FieldHeight},
        {"所属部门:", edit(edtDepartName), nullptr, false, FieldHeight},
        {"职位名称:", edit(edtJobTitle), nullptr, false, FieldHeight},
        {"工作编号:", edit(edtJobNumber), nullptr, false, FieldHeight},
        {"个人介绍:", memo(mmIntroduction), nullptr, true, 34},
    };
    // 626 less the 164 that the page control leaves free, less a margin of 8, is 454, which makes
    // two columns of 227.
    const int pageWidth = 626 - 164 - 8;
    const int columnWidth = pageWidth / 2;
    int column = 0;
    int y = 30;
    for (const TField &field : fields) {
        // A wide field cannot start in the right column, so a half-filled row is ended first. The
        // job number stands alone at y 365 and leaves the cursor in column 1; the introduction
        // then moves to column 0 at y 388 instead of covering that row.
        if (field.Wide && column == 1) {
            column = 0;
            y += RowStep;
        }
        const int x = column * columnWidth + 4;
        FFieldLabels.append(NewCaptionEdit(APage, tr(field.Label)));
        FFieldLabels.last()->setGeometry(x, y, LabelWidth, FieldHeight);
        // An ordinary box is 227 - 64 - 8 = 155 wide and a wide one 454 - 64 - 12 = 378. A phone
        // gives up 48 of its 155: the number keeps 107, then come a gap of 2 and a short box of
        // 46, so the right edge stays in line with the other boxes.
        const int width = field.Wide ? pageWidth - LabelWidth - 12 : columnWidth - LabelWidth - 8;
        const int shortWidth = field.Short ? 48 : 0;
        field.Edit->setGeometry(x + LabelWidth, y, width - shortWidth, field.Height);
        field.Edit->setAccessibleName(tr(field.Label));
        if (field.Short) {
            field.Short->setGeometry(x + LabelWidth + width - shortWidth + 2, y, shortWidth - 2,
                                     field.Height);
            field.Short->setAccessibleName(tr(field.Label) + tr("短号"));
        }
        if (field.Wide || column == 1) {
            column = 0;
            // Keeps the gap of 2 below a field of any height: a 21-pixel box advances y by 23, a
            // 34-pixel memo by 36.
            y += field.Height + RowStep - FieldHeight;
        } else {
            column = 1;
        }
    }
}

void TfrmViewContact::SetupNavigation()
{
    // The navigation gets callbacks instead of a page number, so it asks for the current page when
    // it needs it and follows a page that ShowPageByName chose.
    SetupPageNavigation(
        zvItems,
        {{int(pgGeneral), tr("基本资料"), FSmallIcon_General},
         {int(pgPhoto), tr("形象照片"), FSmallIcon_Photo}},
        [this] { return int(ActivePage()); }, [this](int APage) { ShowPage(TPage(APage)); });
}

TfrmViewContact::TPage TfrmViewContact::ActivePage() const
{
    // indexOf gives -1 when the active page is not in the list; that is raised to 0, the general
    // page, so the result is a valid TPage.
    return TPage(std::max(0, int(FPages.indexOf(pgctrlClient->ActivePage()))));
}

void TfrmViewContact::ShowPage(TPage APage)
{
    // value() gives a null page for an index outside the list instead of reading past it. The zone
    // view is redrawn after the switch, because its current item comes from ActivePage.
    pgctrlClient->SetActivePage(FPages.value(APage));
    zvItems->RedrawView();
}

void TfrmViewContact::ShowPageByName(const QString &AName)
{
    // The comparison ignores case, and an empty or unknown name opens the general page.
    ShowPage(AName.compare(QLatin1String("photo"), Qt::CaseInsensitive) == 0 ? pgPhoto
                                                                             : pgGeneral);
}

// Rewrites all the boxes and both pictures from the user, with nothing kept from the last fill, so
// it serves the first load and each later refill alike. AUser must not be null.
void TfrmViewContact::FillFromUser(TOtherUser *AUser)
{
    const TOtherUser &u = *AUser;
    // The user's own words: names and fields as single lines, the signature and the
    // introduction as lines, each in its stored order.
    setWindowTitle(DisplayText(AUser->GetShowTrueName(false)) + tr(" 的资料"));
    edtUserId->setText(DisplayText(ProfileText::Account(u)));
    edtNickName->setText(DisplayText(u.NickName()));
    edtActualName->setText(DisplayText(u.ActualName()));
    edtSex->setText(SexName(u.Sex()));
    edtAge->setText(ProfileText::Age(u.Age()));
    edtBirth->setText(ProfileText::Birthday(u.Birth_Year(), u.Birth_Month(), u.Birth_Day()));
    edtProvince->setText(ProvinceName(u.Province()));
    edtCity->setText(CityName(u.Province(), u.City()));
    mmSignature->setPlainText(DisplayLines(u.Signature()));
    // The table holds addresses of the user's own strings, not copies, so these getters have to
    // return references and the user has to outlive the loop.
    const std::pair<TRyEdit *, const QString *> texts[] = {
        {edtTelephone, &u.Telephone()},
        {edtTelephone_Short, &u.Telephone_Short()},
        {edtTelephone2, &u.Telephone2()},
        {edtTelephone2_Short, &u.Telephone2_Short()},
        {edtMobile, &u.Mobile()},
        {edtMobile_Short, &u.Mobile_Short()},
        {edtMobile2, &u.Mobile2()},
        {edtMobile2_Short, &u.Mobile2_Short()},
        {edtFax, &u.Fax()},
        {edtQQ, &u.QQ()},
        {edtWeixin, &u.Weixin()},
        {edtWeibo, &u.Weibo()},
        {edtEmail, &u.Email()},
        {edtAddress, &u.Address()},
        {edtRoomNumber, &u.RoomNumber()},
        {edtRoomName, &u.RoomName()},
        {edtIdNumber, &u.IdNumber()},
        {edtCarNumber, &u.CarNumber()},
        {edtHomePage, &u.Homepage()},
        {edtDepartName, &u.DepartName()},
        {edtJobTitle, &u.JobTitle()},
        {edtJobNumber, &u.JobNumber()},
    };
    for (const auto &[edit, text] : texts) {
        edit->setText(DisplayText(*text));
        // setText leaves the cursor at the end, which would scroll a long text so that its
        // beginning is hidden.
        edit->setCursorPosition(0);
    }
    mmIntroduction->setPlainText(DisplayLines(u.Introduction()));

    const bool gray = IsGray(u);
    bool faceShown = false;
    {
        // The cache lock covers both the test for a fetched face and the reading of its file, so
        // the two belong to the same state of the user.
        std::lock_guard lock(UserCacheLock());
        if (u.FaceIamgeGetted())
            faceShown = imgboxFace->LoadFromFile(u.GetLocalFaceFile());
    }
    if (!faceShown)
        imgboxFace->LoadFromGPImage(DefaultSuperFace(u.Sex(), gray));
    // The default face was already chosen by the gray flag, so graying is applied just to a face
    // loaded from the user's file.
    imgboxFace->SetGrayed(faceShown && gray);

    const QString photo = u.PhotoFile().isEmpty() ? QString() : u.GetLocalPhotoFile();
    // The file name alone is not enough: a photo that is not on disk yet or cannot be loaded gives
    // way to the default picture.
    if (photo.isEmpty() || !QFileInfo::exists(photo) || !imgPhoto->LoadFromFile(photo)) {
        // Any sex other than usWomen, an unset one included, gets the man's picture; without a
        // resource manager the image is null.
        const QImage fallback = !ResourceManager     ? QImage()
                                : u.Sex() == usWomen ? ResourceManager->DeaultPhoto_Women()
                                                     : ResourceManager->DeaultPhoto_Man();
        imgPhoto->LoadFromGPImage(fallback);
    }
}

void TfrmViewContact::Refill()
{
    if (!GlobalClient)
        return;
    // The user is looked up by id at each notice, since the window keeps no pointer that could
    // outlive the object. A user who is not found leaves the window as it was.
    if (TOtherUser *user = GlobalClient->FindOtherUser(QString::number(FUserId)))
        FillFromUser(user);
}

void TfrmViewContact::LoadUser(TOtherUser *AUser)
{
    FUserId = AUser->UserId();
    FillFromUser(AUser);
    // AName is kept as a bare pointer for as long as the binding lives, so it has to be a string
    // literal, as in the calls below.
    const auto follow = [this](const auto &ANotice, const char *AName) {
        FBindings.push_back(ANotice.Subscribe([this, AName](qint32 AUserId) {
            if (AUserId == FUserId)
                kLog.Guard(AName, [&] { Refill(); });
        }));
    };
    follow(Notices::OnOtherUserLogin, "OnClient_OtherUserLoginExecute");
    follow(Notices::OnOtherUserLogout, "OnClient_OtherUserLogoutExecute");
    follow(Notices::OnOtherUserLoginStatusChanged, "OnClient_OtherUserLoginStatusChangedExecute");
    follow(Notices::OnOtherUserInfoChanged, "OnClient_OtherUserInfoChangedExecute");
    follow(Notices::OnOtherUserSignatureChanged, "OnClient_OtherUserSignatureChangedExecute");
    follow(Notices::OnOtherUserFaceChanged, "OnClient_OtherUserFaceChangedExecute");
    follow(Notices::OnOtherUserPhotoChanged, "OnClient_OtherUserPhotoChangedExecute");
    // The first number of this notice is not used; the second is the user who was added. The
    // button follows both contact notices, so it stays right while the window is open.
    FBindings.push_back(Notices::OnAddContact.Subscribe([this](qint32, qint32 AUserId) {
        if (AUserId == FUserId)
            btnAddContact->hide();
    }));
    FBindings.push_back(Notices::OnRemoveContact.Subscribe([this](qint32 AUserId) {
        if (AUserId == FUserId)
            btnAddContact->show();
    }));
    // Asked for last, with the bindings in place, so that a notice following the answer finds the
    // window listening. Until then the window shows what the client already held.
    if (GlobalClient)
        GlobalClient->GetUserInfo(QString::number(FUserId));
}

TfrmViewContact *FindViewContactForm(qint32 AUserId)
{
    return Forms().Find(AUserId);
}

void OpenViewContactForm(int AUserId, const QString &AActivePageName)
{
    kLog.Guard("OpenViewContactForm", [&] {
        // The own profile has its own dialog.
        if (AUserId == SignedInUserId() || !GlobalClient)
            return;
        std::lock_guard lock(FormListLock());
        // An open window is reused: it turns to the page asked for and comes to the front, without
        // a second load or new subscriptions.
        if (TfrmViewContact *form = Forms().Find(AUserId)) {
            form->ShowPageByName(AActivePageName);
            ShowAndRaise(form);
            return;
        }
        TOtherUser *user = GlobalClient->FindOtherUser(QString::number(AUserId));
        // Someone found by a search may not be among the client's known users yet, so the search
        // results are the second source; if neither has the id, no window opens.
        if (!user)
            user = GlobalClient->SearchManager()->GetContactFromUsersResultList(AUserId);
        if (!user)
            return;
        auto *form = new TfrmViewContact();
        form->ShowPageByName(AActivePageName);
        form->LoadUser(user);
        bool isContact = false;
        {
            TContactManager *contacts = GlobalClient->ContactManager();
            auto guard = contacts->Guard();
            // Looked up after LoadUser has subscribed, so a contact added or removed from then on
            // reaches the button by notice. The guard ends with this block and is not held while
            // the window is shown.
            isContact = contacts->FindContact(QString::number(AUserId), false) != nullptr;
        }
        form->btnAddContact->setVisible(!isContact);
        ShowAndRaise(form);
    });
}

void CloseAllViewContactForms()
{
    Forms().CloseAll(kLog);
}

void RegisterViewContactForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenViewContactForm = OpenViewContactForm;
    AWizard.Routines.CloseAllViewContactForms = CloseAllViewContactForms;
}
