#include "dialogs/UserProfileFrm.h"

#include "dialogs/ChangeFaceFrm.h"
#include "dialogs/ChangePhotoFrm.h"
#include "dialogs/GroupTitlePanel.h"

#include "UI/CaptionEdit.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/DatePicker.h"
#include "UI/DesktopBrowser.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PackImages.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/RequestFailureBox.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/EditedCopy.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/ProfileTables.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"

#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QUrl>

#include <cmath>
#include <mutex>
#include <tuple>

TfrmUserProfile *frmUserProfile = nullptr;

namespace {

const TLogScope kLog = DialogLog("UserProfileFrm", "TfrmUserProfile");

constexpr int FieldHeight = 22;
constexpr int RowStep = 28;
constexpr int CaptionWidth = 66;
// Birthdays before this year leave the age as it is.
constexpr int FirstBirthYearForAge = 1892;

TCurrentUser *Me()
{
    return GlobalClient ? GlobalClient->CurrentUser() : nullptr;
}

const char *const PageNames[] = {"general", "photo", "joinsetting", "security"};

} // namespace

namespace OwnProfileText {

QString Account(const QString &AUserName, qint32 AUserId)
{
    const QString id = QString::number(AUserId);
    return AUserName == id ? id : AUserName + u'(' + id + u')';
}

QString Birthday(int AYear, int AMonth, int ADay)
{
    if (AYear == 0 && AMonth == 0 && ADay == 0)
        return QObject::tr("请选择");
    QString text;
    if (AYear != 0)
        text += QString::asprintf("%.4d", AYear) + QObject::tr("年");
    text += (AMonth != 0 ? QString::asprintf("%.2d", AMonth) : QStringLiteral("__"))
            + QObject::tr("月");
    text +=
        (ADay != 0 ? QString::asprintf("%.2d", ADay) : QStringLiteral("__")) + QObject::tr("日");
    return text;
}

int AgeAt(int AYear, int AMonth, int ADay, const QDate &ANow)
{
    const int month = AMonth >= 1 && AMonth <= 12 ? AMonth : 1;
    int day = ADay >= 1 && ADay <= 31 ? ADay : 1;
    QDate birth(AYear, month, 1);
    day = std::min(day, birth.daysInMonth());
    birth = QDate(AYear, month, day);
    return int(std::floor(double(birth.daysTo(ANow)) / 365.25));
}

} // namespace OwnProfileText

TfrmUserProfile::TfrmUserProfile(QWidget *AParent) : TDialogForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(tr("我的资料"));
    FSmallIcon_General = PackImage("SmallIcons\\UserInfo\\general.png");
    FSmallIcon_Photo = PackImage("SmallIcons\\UserInfo\\photo.png");
    FSmallIcon_JoinSetting = PackImage("SmallIcons\\UserInfo\\joinsetting.png");
    FSmallIcon_Security = PackImage("SmallIcons\\UserInfo\\security.png");
    CreateControls();
    SetClientSize(626, 509);
    ShowPage(pgGeneral);
    const auto follow = [this](const auto &ANotice, const char *AName,
                               void (TfrmUserProfile::*ALoad)()) {
        FBindings.push_back(ANotice.Subscribe([this, AName, ALoad](qint32 AUserId) {
            if (AUserId == SignedInUserId())
                kLog.Guard(AName, [&] { (this->*ALoad)(); });
        }));
    };
    follow(Notices::OnOtherUserFaceChanged, "OnClient_OtherUserFaceChangedExecute",
           &TfrmUserProfile::LoadFace);
    follow(Notices::OnOtherUserPhotoChanged, "OnClient_OtherUserPhotoChangedExecute",
           &TfrmUserProfile::LoadPhoto);
    // A change of the profile made elsewhere (the main window's signature, another sign-in)
    // shows in the boxes the person left alone; so does the profile a sign-in reads again,
    // which holds what changed while the connection was down (a save whose answer was lost
    // with it among them): the window then compares with what is held now.
    for (const auto *notice :
         {&Notices::OnChangeUserInfo, &Notices::OnChangeSignature, &Notices::OnLoginSuccess})
        FBindings.push_back(notice->Subscribe(
            [this] { kLog.Guard("OnClient_ChangeUserInfoExecute", [&] { FollowStored(); }); }));
    LoadData();
    frmUserProfile = this;
}

TfrmUserProfile::~TfrmUserProfile()
{
    FBindings.clear();
    if (FPopupForm_DatePicker)
        delete FPopupForm_DatePicker.data();
    if (frmUserProfile == this)
        frmUserProfile = nullptr;
}

void TfrmUserProfile::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    pgctrlClient = new TRyPageControl(client);
    FPages = MakeWizardPages(pgctrlClient, 4);
    TRyTabSheet *&general = FPages[pgGeneral];
    TRyTabSheet *&photo = FPages[pgPhoto];
    TRyTabSheet *&join = FPages[pgJoinSetting];
    TRyTabSheet *&security = FPages[pgSecurity];
    const TUIFont title{UIFontName, 12, 1, 0};
    const TUIFont text{UIFontName, 12, 0, 0};
    NewLayout()->Build({
        Row(imgboxFace)
            .In(client)
            .At(8, 10, 130, 130)
            .Cursor(Qt::PointingHandCursor)
            .Accessible(tr("头像")),
        Row(lblChangeFace).In(client).At(20, 146).Caption(tr("点击修改个人信息")),
        Row(zvItems).In(client).At(8, 172, 130, 307).Accessible(tr("我的资料")),
        Row(pgctrlClient).In(client).At(140, 8, 481, 465),
        Row(pnlGeneralTitle).In(general).At(0, 0, W, 24).Font(title).Caption(tr("基本资料")),
        Row(pnlPhotoTitle).In(photo).At(0, 0, W, 24).Font(title).Caption(tr("形象照片")),
        Row(imgboxPhoto)
            .In(photo)
            .At((W - 160) / 2, 45, 160, 180)
            .Cursor(Qt::PointingHandCursor)
            .Accessible(tr("形象照片")),
        Row(pnlFindTitle).In(join).At(0, 0, W, 24).Font(title).Caption(tr("被查找条件")),
        Row(chkOnlyFindMeById).In(join).At(20, 32, 300, 20).Caption(tr("只允许通过帐号查找到我")),
        Row(pnlVerifyTitle).In(join).At(0, 70, W, 24).Font(title).Caption(tr("身份验证")),
        Row(rbtnAllowAll).In(join).At(20, 102, 300, 20).Caption(tr("允许任何人加我")),
        Row(rbtnNotAllow).In(join).At(20, 128, 300, 20).Caption(tr("不允许任何人加我")),
        Row(rbtnNeedConfirm).In(join).At(20, 154, 300, 20).Caption(tr("需要我确认(默认)")),
        Row(rbtnNeedAnswer).In(join).At(20, 180, 300, 20).Caption(tr("需要回答问题")),
        Row(lblQuestion).In(join).At(40, 212).Font(text).Caption(tr("问题:")),
        Row(edtJoinMe_Question).In(join).At(84, 208, 300, FieldHeight).Accessible(tr("问题:")),
        Row(lblAnswer).In(join).At(40, 242).Font(text).Caption(tr("答案:")),
        Row(edtJoinMe_Answer).In(join).At(84, 238, 300, FieldHeight).Accessible(tr("答案:")),
        Row(pnlSecurityTitle).In(security).At(0, 0, W, 24).Font(title).Caption(tr("登录密码")),
        Row(lblSecurity1)
            .In(security)
            .At(20, 36)
            .Font(text)
            .Caption(tr("请不要设置过于简单的密码，请使用高强度不易被破解的密码，并定期")),
        Row(lblSecurity2)
            .In(security)
            .At(20, 58)
            .Font(text)
            .Caption(tr("进行修改。如果忘记请与系统管理员联系。")),
    });
    for (TRyGroupTitlePanel *panel :
         {pnlGeneralTitle, pnlPhotoTitle, pnlFindTitle, pnlVerifyTitle, pnlSecurityTitle}) {
        panel->SetCaptionLeft(2);
        panel->SetLineGap(10);
        panel->setAccessibleName(panel->Caption());
    }
    imgboxFace->SetWhiteBackground(false);
    imgboxPhoto->SetWhiteBackground(false);
    imgboxFace->installEventFilter(this);
    imgboxPhoto->installEventFilter(this);
    LimitToField(edtJoinMe_Question, TTextField::JoinQuestion);
    LimitToField(edtJoinMe_Answer, TTextField::JoinAnswer);
    rbtnNeedConfirm->SetChecked(true);
    for (TRyRadioButton *radio : {rbtnAllowAll, rbtnNotAllow, rbtnNeedConfirm, rbtnNeedAnswer})
        connect(radio, &TRyMarkControl::Changed, this,
                [this, radio] { ShowJoinQuestion(radio == rbtnNeedAnswer); });
    CreateGeneralPage(general);
    SetupPageNavigation(
        zvItems,
        {{int(pgGeneral), tr("基本资料"), FSmallIcon_General},
         {int(pgPhoto), tr("形象照片"), FSmallIcon_Photo},
         {int(pgJoinSetting), tr("查找设置"), FSmallIcon_JoinSetting},
         {int(pgSecurity), tr("密码安全"), FSmallIcon_Security}},
        [this] { return int(ActivePage()); }, [this](int APage) { ShowPage(TPage(APage)); });
    connect(lblChangeFace, &TRyClickControl::Clicked, this, [] {
        if (!URL_UserCenter.isEmpty())
            OpenInDesktopBrowser(QUrl(ServerWebPage(URL_UserCenter)));
    });
}

void TfrmUserProfile::CreateGeneralPage(QWidget *APage)
{
    // Two fields a row, the signature alone; each caption is a read-only edit on the line of
    // the edit beside it. Only what the server keeps can be changed here, each box taking as
    // much as its field keeps; what cannot be changed is shown whole.
    const auto edit = [APage](TRyEdit *&AEdit, std::optional<TTextField> AField) {
        AEdit = new TRyEdit(APage);
        if (AField)
            LimitToField(AEdit, *AField);
        else
            AEdit->setReadOnly(true);
        return static_cast<QWidget *>(AEdit);
    };
    const auto combo = [APage](TRyComboBox *&ACombo) {
        ACombo = new TRyComboBox(APage);
        return static_cast<QWidget *>(ACombo);
    };
    // Made in the table's order, which is the order Tab walks them in.
    const auto memo = [this, APage] {
        mmSignature = new TRyMemo(APage);
        LimitToField(mmSignature, TTextField::Signature);
        return static_cast<QWidget *>(mmSignature);
    };
    struct TField {
        const char *Caption;
        QWidget *Control;
    };
    const TField fields[] = {
        {"昵　　称:", edit(edtNickName, TTextField::NickName)},
        {"帐　　号:", edit(edtUserId, std::nullopt)},
        {"个性签名:", memo()},
        {"真实姓名:", edit(edtActualName, std::nullopt)},
        {"性　　别:", edit(rydt1, std::nullopt)},
        {"年　　龄:", combo(cbAge)},
        {"生　　日:", combo(cbBirth)},
        {"所属部门:", edit(edtDepartName, std::nullopt)},
        {"职位名称:", edit(edtJobTitle, std::nullopt)},
        {"工作编号:", edit(edtJobNumber, std::nullopt)},
        {"科室名称:", edit(edtRoomName, TTextField::RoomName)},
        {"办公室号:", edit(edtRoomNumber, TTextField::RoomNumber)},
        {"电　　话:", edit(edtTelephone, TTextField::Telephone)},
        {"手　　机:", edit(edtMobile, TTextField::Mobile)},
        {"Email:", edit(edtEmail, TTextField::Email)},
    };
    const int pageWidth = 481;
    const int column = pageWidth / 2;
    int x = 0, y = 34;
    for (const TField &field : fields) {
        const bool wide = field.Control == mmSignature;
        if (wide && x != 0) {
            x = 0;
            y += RowStep;
        }
        NewCaptionEdit(APage, tr(field.Caption))->setGeometry(x + 4, y, CaptionWidth, FieldHeight);
        const int width = wide ? pageWidth - CaptionWidth - 20 : column - CaptionWidth - 14;
        field.Control->setGeometry(x + 4 + CaptionWidth, y, width, wide ? 48 : FieldHeight);
        field.Control->setAccessibleName(tr(field.Caption));
        if (wide || x != 0) {
            x = 0;
            y += wide ? 48 + RowStep - FieldHeight : RowStep;
        } else {
            x = column;
        }
    }
    mmSignature->setPlainText(QString());
    cbSex = new TRyComboBox(APage);
    cbSex->setGeometry(rydt1->geometry());
    cbSex->SetItems({tr("请选择"), SexName(1), SexName(2), SexName(3)});
    cbSex->SetEditMode(false);
    cbSex->lower();
    QStringList ages{tr("请选择")};
    for (int age = 0; age < 120; ++age)
        ages << QString::number(age);
    // An age is chosen from the list, never typed: a typed one could be no age at all.
    cbAge->SetEditMode(false);
    cbAge->SetItems(ages);
    cbAge->SetDropDownCount(12);
    // The birthday is picked from its calendar: a typed one would be dropped.
    cbBirth->SetEditMode(false);
    cbBirth->SetOnDropDown(
        [this](TRyComboBox *) { kLog.Guard("cbBirthDropDown", [&] { cbBirthDropDown(); }); });
}

void TfrmUserProfile::LoadData()
{
    const TCurrentUser *me = Me();
    if (!me)
        return;
    FIsLoadingData = true;
    edtUserId->setText(OwnProfileText::Account(me->UserName(), me->UserId()));
    edtNickName->setText(me->NickName());
    mmSignature->setPlainText(me->Signature());
    edtActualName->setText(me->ActualName());
    cbSex->SetItemIndex(std::clamp(int(me->Sex()), 0, int(cbSex->Items().size()) - 1));
    rydt1->setText(cbSex->Items().value(cbSex->ItemIndex()));
    cbAge->SetText(me->Age() == -1 ? tr("请选择") : QString::number(me->Age()));
    FStored_Birth_Year = me->Birth_Year();
    FStored_Birth_Month = me->Birth_Month();
    FStored_Birth_Day = me->Birth_Day();
    cbBirth->SetText(
        OwnProfileText::Birthday(FStored_Birth_Year, FStored_Birth_Month, FStored_Birth_Day));
    edtDepartName->setText(me->DepartName());
    edtJobTitle->setText(me->JobTitle());
    edtJobNumber->setText(me->JobNumber());
    edtRoomName->setText(me->RoomName());
    edtRoomNumber->setText(me->RoomNumber());
    edtTelephone->setText(me->Telephone());
    edtMobile->setText(me->Mobile());
    edtEmail->setText(me->Email());
    for (TRyEdit *e :
         {edtUserId, edtNickName, edtActualName, edtDepartName, edtJobTitle, edtJobNumber,
          edtRoomName, edtRoomNumber, edtTelephone, edtMobile, edtEmail})
        e->setCursorPosition(0);

    chkOnlyFindMeById->SetChecked(me->OnlyFindMeById());
    TRyRadioButton *const radios[] = {rbtnAllowAll, rbtnNotAllow, rbtnNeedConfirm, rbtnNeedAnswer};
    if (me->JoinSetting() >= jmsAllowAll && me->JoinSetting() <= jmsNeedAnswer)
        radios[me->JoinSetting()]->SetChecked(true);
    ShowJoinQuestion(rbtnNeedAnswer->Checked());
    edtJoinMe_Question->setText(me->JoinQuestion());
    edtJoinMe_Answer->setText(me->JoinAnswer());
    LoadFace();
    LoadPhoto();
    FShown = Stored();
    FIsLoadingData = false;
}

void TfrmUserProfile::LoadFace()
{
    const TCurrentUser *me = Me();
    if (!me)
        return;
    const QString face = me->FaceFile().isEmpty() ? QString() : me->GetLocalFaceFile();
    if (face.isEmpty() || !QFileInfo::exists(face) || !imgboxFace->LoadFromFile(face))
        imgboxFace->LoadFromGPImage(DefaultSuperFace(me->Sex()));
}

void TfrmUserProfile::LoadPhoto()
{
    const TCurrentUser *me = Me();
    if (!me)
        return;
    const QString photo = me->PhotoFile().isEmpty() ? QString() : me->GetLocalPhotoFile();
    if (photo.isEmpty() || !QFileInfo::exists(photo) || !imgboxPhoto->LoadFromFile(photo)) {
        const QImage fallback = !ResourceManager       ? QImage()
                                : me->Sex() == usWomen ? ResourceManager->DeaultPhoto_Women()
                                                       : ResourceManager->DeaultPhoto_Man();
        imgboxPhoto->LoadFromGPImage(fallback);
    }
}

void TfrmUserProfile::ShowJoinQuestion(bool AVisible)
{
    for (QWidget *w :
         {static_cast<QWidget *>(lblQuestion), static_cast<QWidget *>(lblAnswer),
          static_cast<QWidget *>(edtJoinMe_Question), static_cast<QWidget *>(edtJoinMe_Answer)})
        w->setVisible(AVisible);
    if (!AVisible) {
        edtJoinMe_Question->clear();
        edtJoinMe_Answer->clear();
    }
}

void TfrmUserProfile::cbBirthDropDown()
{
    if (FPopupForm_DatePicker) {
        FPopupForm_DatePicker->hide();
        delete FPopupForm_DatePicker.data();
    }
    auto *picker = new TfrmPopupForm_DatePicker(this);
    FPopupForm_DatePicker = picker;
    cbBirth->SetOuterPopupList(picker);
    picker->SetYear(FStored_Birth_Year);
    picker->SetMonth(FStored_Birth_Month);
    picker->SetDay(FStored_Birth_Day);
    connect(picker, &TfrmPopupForm_DatePicker::Change, this,
            [this, picker] { PickBirthday(picker->Year(), picker->Month(), picker->Day()); });
    connect(picker, &QObject::destroyed, this, [this] {
        FPopupForm_DatePicker = nullptr;
        cbBirth->SetOuterPopupList(nullptr);
    });
    picker->DropDown(QRect(cbBirth->mapToGlobal(QPoint(0, 0)), cbBirth->size()));
}

void TfrmUserProfile::PickBirthday(int AYear, int AMonth, int ADay)
{
    FStored_Birth_Year = AYear;
    FStored_Birth_Month = AMonth;
    FStored_Birth_Day = ADay;
    cbBirth->SetText(OwnProfileText::Birthday(AYear, AMonth, ADay));
    if (AYear >= FirstBirthYearForAge) {
        const int age = OwnProfileText::AgeAt(AYear, AMonth, ADay, QDate::currentDate());
        if (age >= 0 && age < 120)
            cbAge->SetText(QString::number(age));
    }
}

TfrmUserProfile::TPage TfrmUserProfile::ActivePage() const
{
    return TPage(std::max(0, int(FPages.indexOf(pgctrlClient->ActivePage()))));
}

void TfrmUserProfile::ShowPage(TPage APage)
{
    pgctrlClient->SetActivePage(FPages.value(APage));
    zvItems->RedrawView();
}

void TfrmUserProfile::ShowPageByName(const QString &AName)
{
    int page = pgGeneral;
    for (int i = 0; i < 4; ++i) {
        if (AName.compare(QLatin1String(PageNames[i]), Qt::CaseInsensitive) == 0)
            page = i;
    }
    ShowPage(TPage(page));
}

bool TfrmUserProfile::TValues::ProfileDiffers(const TValues &AOther) const
{
    return std::tie(NickName, Signature, RoomName, RoomNumber, Telephone, Mobile, Email, Age,
                    BirthYear, BirthMonth, BirthDay)
           != std::tie(AOther.NickName, AOther.Signature, AOther.RoomName, AOther.RoomNumber,
                       AOther.Telephone, AOther.Mobile, AOther.Email, AOther.Age, AOther.BirthYear,
                       AOther.BirthMonth, AOther.BirthDay);
}

bool TfrmUserProfile::TValues::JoinDiffers(const TValues &AOther) const
{
    return std::tie(OnlyFindMeById, Join, Question, Answer)
           != std::tie(AOther.OnlyFindMeById, AOther.Join, AOther.Question, AOther.Answer);
}

TfrmUserProfile::TValues TfrmUserProfile::Stored() const
{
    TValues v;
    const TCurrentUser *me = Me();
    if (!me)
        return v;
    v.NickName = me->NickName();
    v.Signature = me->Signature();
    v.RoomName = me->RoomName();
    v.RoomNumber = me->RoomNumber();
    v.Telephone = me->Telephone();
    v.Mobile = me->Mobile();
    v.Email = me->Email();
    v.Age = me->Age();
    v.BirthYear = me->Birth_Year();
    v.BirthMonth = me->Birth_Month();
    v.BirthDay = me->Birth_Day();
    v.OnlyFindMeById = me->OnlyFindMeById();
    v.Join = me->JoinSetting() <= jmsNeedAnswer ? me->JoinSetting() : jmsNeedConfirm;
    v.Question = me->JoinQuestion();
    v.Answer = me->JoinAnswer();
    return v;
}

TfrmUserProfile::TValues TfrmUserProfile::Typed() const
{
    TValues v;
    v.NickName = edtNickName->text().trimmed();
    v.Signature = mmSignature->toPlainText().trimmed();
    v.RoomName = edtRoomName->text().trimmed();
    v.RoomNumber = edtRoomNumber->text().trimmed();
    v.Telephone = edtTelephone->text().trimmed();
    v.Mobile = edtMobile->text().trimmed();
    v.Email = edtEmail->text().trimmed();
    bool ageOk = false;
    const int age = cbAge->Text().toInt(&ageOk);
    v.Age = ageOk ? age : -1;
    v.BirthYear = FStored_Birth_Year;
    v.BirthMonth = FStored_Birth_Month;
    v.BirthDay = FStored_Birth_Day;
    v.OnlyFindMeById = chkOnlyFindMeById->Checked();
    v.Join = jmsNeedConfirm;
    if (rbtnAllowAll->Checked())
        v.Join = jmsAllowAll;
    else if (rbtnNotAllow->Checked())
        v.Join = jmsNotAllow;
    else if (rbtnNeedAnswer->Checked())
        v.Join = jmsNeedAnswer;
    v.Question = edtJoinMe_Question->text().trimmed();
    v.Answer = edtJoinMe_Answer->text().trimmed();
    return v;
}

TfrmUserProfile::TValues TfrmUserProfile::Merged() const
{
    const TValues typed = Typed();
    TValues v = Stored();
    using T = TValues;
    EditedCopy::TakeChanged(v, typed, FShown, &T::NickName, &T::Signature, &T::RoomName,
                            &T::RoomNumber, &T::Telephone, &T::Mobile, &T::Email, &T::Age);
    // The birthday is one choice of the picker: its parts go together. So are the join
    // settings.
    EditedCopy::TakeChangedTogether(v, typed, FShown, &T::BirthYear, &T::BirthMonth,
                                    &T::BirthDay);
    EditedCopy::TakeChangedTogether(v, typed, FShown, &T::OnlyFindMeById, &T::Join, &T::Question,
                                    &T::Answer);
    return v;
}

void TfrmUserProfile::ShowValues(const TValues &AValues)
{
    const QScopedValueRollback loading(FIsLoadingData, true);
    const auto show = [](TRyEdit *AEdit, const QString &AText) {
        if (AEdit->text().trimmed() != AText) {
            AEdit->setText(AText);
            AEdit->setCursorPosition(0);
        }
    };
    show(edtNickName, AValues.NickName);
    show(edtRoomName, AValues.RoomName);
    show(edtRoomNumber, AValues.RoomNumber);
    show(edtTelephone, AValues.Telephone);
    show(edtMobile, AValues.Mobile);
    show(edtEmail, AValues.Email);
    if (mmSignature->toPlainText().trimmed() != AValues.Signature)
        mmSignature->setPlainText(AValues.Signature);
    cbAge->SetText(AValues.Age == -1 ? tr("请选择") : QString::number(AValues.Age));
    FStored_Birth_Year = AValues.BirthYear;
    FStored_Birth_Month = AValues.BirthMonth;
    FStored_Birth_Day = AValues.BirthDay;
    cbBirth->SetText(
        OwnProfileText::Birthday(FStored_Birth_Year, FStored_Birth_Month, FStored_Birth_Day));
    chkOnlyFindMeById->SetChecked(AValues.OnlyFindMeById);
    TRyRadioButton *const radios[] = {rbtnAllowAll, rbtnNotAllow, rbtnNeedConfirm, rbtnNeedAnswer};
    radios[std::clamp(AValues.Join, 0, 3)]->SetChecked(true);
    ShowJoinQuestion(AValues.Join == jmsNeedAnswer);
    show(edtJoinMe_Question, AValues.Question);
    show(edtJoinMe_Answer, AValues.Answer);
}

void TfrmUserProfile::FollowStored()
{
    const TValues merged = Merged();
    FShown = Stored();
    ShowValues(merged);
}

bool TfrmUserProfile::HasChanges() const
{
    const TValues typed = Typed();
    return typed.ProfileDiffers(FShown) || typed.JoinDiffers(FShown);
}

bool TfrmUserProfile::SaveChanges()
{
    return Send(false);
}

void TfrmUserProfile::SaveChangesQuietly()
{
    (void)Send(true);
}

bool TfrmUserProfile::Send(bool AQuiet)
{
    TCurrentUser *me = Me();
    if (!me || FSaving > 0)
        return false;
    // Every box is read by its field's rule (its length, and a telephone number in a box of
    // one) before anything is sent; a quiet save sends what does not fit too, refused here and
    // told in the toast.
    if (!AQuiet) {
        const std::pair<QWidget *, TPage> boxes[] = {
            {edtNickName, pgGeneral},
            {mmSignature, pgGeneral},
            {edtRoomName, pgGeneral},
            {edtRoomNumber, pgGeneral},
            {edtTelephone, pgGeneral},
            {edtMobile, pgGeneral},
            {edtEmail, pgGeneral},
            {edtJoinMe_Question, pgJoinSetting},
            {edtJoinMe_Answer, pgJoinSetting},
        };
        for (const auto &[box, page] : boxes) {
            if (!FieldBoxFits(box)) {
                ShowPage(page);
                (void)CheckFieldBox(box);
                return false;
            }
        }
    }
    const TValues typed = Typed();
    const bool joinChanged = typed.JoinDiffers(FShown);
    const bool joinComplete =
        typed.Join != jmsNeedAnswer || (!typed.Question.isEmpty() && !typed.Answer.isEmpty());
    if (!AQuiet && joinChanged && !joinComplete) {
        ShowPage(pgJoinSetting);
        RyMessageBox(typed.Question.isEmpty() ? tr("请输入验证问题！") : tr("请输入验证答案！"),
                     mbtOK, mbiWarning);
        (typed.Question.isEmpty() ? edtJoinMe_Question : edtJoinMe_Answer)->setFocus();
        return false;
    }
    const TValues v = Merged();
    std::vector<TRequest> requests;
    if (joinChanged && joinComplete)
        requests.push_back(
            me->UpdateJoinSetting(v.OnlyFindMeById, TJoinMeSetting(v.Join), v.Question, v.Answer));
    if (typed.ProfileDiffers(FShown)) {
        TUserInfoChangeItems items;
        items.NickName = v.NickName;
        items.Signature = v.Signature;
        items.Age = v.Age;
        items.Birth_Year = v.BirthYear;
        items.Birth_Month = v.BirthMonth;
        items.Birth_Day = v.BirthDay;
        items.RoomName = v.RoomName;
        items.RoomNumber = v.RoomNumber;
        items.Telephone = v.Telephone;
        items.Mobile = v.Mobile;
        items.Email = v.Email;
        // The fields this window does not show go back as the server holds them.
        items.ActualName = me->ActualName();
        items.Sex = me->Sex();
        items.Country = me->Country();
        items.Province = me->Province();
        items.City = me->City();
        items.Area = me->Area();
        items.Address = me->Address();
        items.Telephone_Short = me->Telephone_Short();
        items.Telephone2 = me->Telephone2();
        items.Telephone2_Short = me->Telephone2_Short();
        items.Mobile_Short = me->Mobile_Short();
        items.Mobile2 = me->Mobile2();
        items.Mobile2_Short = me->Mobile2_Short();
        items.Fax = me->Fax();
        items.QQ = me->QQ();
        items.Weixin = me->Weixin();
        items.Weibo = me->Weibo();
        items.IdNumber = me->IdNumber();
        items.CarNumber = me->CarNumber();
        items.Homepage = me->Homepage();
        items.Introduction = me->Introduction();
        requests.push_back(me->ChangeUserInfo(items));
    }
    if (AQuiet) {
        for (TRequest &request : requests)
            request.TellOnFailure(QString());
        return true;
    }
    if (requests.empty()) {
        FSaved = true;
        close();
        return true;
    }
    // The window waits for every answer: it closes when all are done, and the first failure
    // is told over it, with what was typed still there.
    FSaving = int(requests.size());
    auto failed = std::make_shared<bool>(false);
    for (TRequest &request : requests) {
        HoldWhileWaiting(this, request).Then(this, [this, failed](const TRequestResult &AResult) {
            --FSaving;
            if (!AResult.Done() && !*failed) {
                *failed = true;
                RyMessageBox(
                    TOutcomeWords{tr("您的资料未能保存："), tr("您的资料可能没有保存：")}.Text(
                        AResult),
                    mbtOK, mbiWarning);
            }
            if (FSaving > 0)
                return;
            if (!*failed) {
                FShown = Stored();
                FSaved = true;
                close();
            }
        });
    }
    return true;
}

void TfrmUserProfile::closeEvent(QCloseEvent *AEvent)
{
    // Closing with changes asks whether to send them: yes sends and closes once the server
    // has taken them, no leaves them, closing the question keeps the window open.
    bool close = true;
    kLog.Guard("FormClose", [&] {
        // Closed while the changes wait for their answer, the window is left: they go on, and a
        // failure is told in the toast.
        if (FSaved || FSaving > 0 || !HasChanges())
            return;
        const int answer = RyMessageBox(tr("您的资料已修改，是否保存？"), mbtYesNo);
        if (answer == mrYes)
            (void)SaveChanges();
        close = answer == mrNo;
    });
    if (!close) {
        AEvent->ignore();
        return;
    }
    // A window shown again asks again.
    FSaved = false;
    TDialogForm::closeEvent(AEvent);
}

bool TfrmUserProfile::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        if (AWatched == imgboxFace) {
            OpenChangeFaceForm();
            return true;
        }
        if (AWatched == imgboxPhoto) {
            OpenChangePhotoForm();
            return true;
        }
    }
    return TDialogForm::eventFilter(AWatched, AEvent);
}

void OpenUserProfileForm(const QString &AActivePageName)
{
    kLog.Guard("OpenUserProfileForm", [&] {
        if (!Me())
            return;
        std::lock_guard lock(FormListLock());
        const bool opened = frmUserProfile == nullptr;
        TfrmUserProfile *form = opened ? new TfrmUserProfile() : frmUserProfile;
        form->ShowPageByName(AActivePageName);
        ShowAndRaise(form);
        // A profile opened on its first page is there to be edited from the top: the nickname.
        if (opened && form->ActivePage() == TfrmUserProfile::pgGeneral)
            form->edtNickName->setFocus(Qt::OtherFocusReason);
    });
}

void CloseUserProfileForm()
{
    kLog.Guard("CloseUserProfileForm", [] {
        std::lock_guard lock(FormListLock());
        if (TfrmUserProfile *form = frmUserProfile) {
            // Signing out closes it without a question: what was changed is sent while the
            // session can still take it, rather than lost.
            if (GlobalClient && GlobalClient->Logined())
                kLog.Guard("FormClose", [&] { form->SaveChangesQuietly(); });
            frmUserProfile = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterUserProfileForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenUserProfileForm = OpenUserProfileForm;
    AWizard.Routines.CloseUserProfileForm = CloseUserProfileForm;
}
