#include "dialogs/ViewGroupFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PackImages.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "core/DisplayText.h"
#include "dialogs/GroupTitlePanel.h"
#include "dialogwizard/DialogWizard.h"

#include <QDateTime>

namespace {

const TLogScope kLog = DialogLog("ViewGroupFrm", "TfrmViewGroup");

TFormList<TfrmViewGroup> &Forms()
{
    static TFormList<TfrmViewGroup> forms;
    return forms;
}

} // namespace

TfrmViewGroup::TfrmViewGroup(QWidget *AParent) : TDialogForm(AParent)
{
    using namespace Layout;
    SetToolDialogStyle();
    TRyPanel *&client = pnlClient;
    const TUIFont text{UIFontName, 12, 0, 0};
    auto *layout = NewLayout();
    layout->Build({
        Row(imgboxGroup).In(client).At(16, 16, 53, 53).Accessible(tr("群组")),
        Row(lblShowName).In(client).At(84, 20).Font(text).Caption(tr("群组名称:")),
        Row(edtShowName).In(client).At(154, 16, W - 170, 22).Accessible(tr("群组名称:")),
        Row(lblCreateTime).In(client).At(84, 50).Font(text).Caption(tr("创建时间:")),
        Row(edtCreateTime).In(client).At(154, 46, W - 170, 22).Accessible(tr("创建时间:")),
        Row(pnlGroupText1).In(client).At(8, 84, W - 16, 22).Font(text).Caption(tr("群的简介")),
        Row(mmIntroduction).In(client).At(24, 110, W - 40, 90).Accessible(tr("群的简介")),
        Row(pnlGroupText2)
            .In(client)
            .At(8, 210, W - 16, 22)
            .Font(text)
            .Caption(tr("加群身份验证")),
        Row(lblJoinSetting1).In(client).At(50, 240).Font(text).Caption(tr("允许任何人加入该群")),
        Row(lblJoinSetting2)
            .In(client)
            .At(50, 264)
            .Font(text)
            .Caption(tr("需要身份验证才能加入该群")),
        Row(lblJoinSetting3).In(client).At(50, 288).Font(text).Caption(tr("不允许任何人加入该群")),
        Row(btnClose).In(client).At(W - 91, H - 38, 75, 26).Caption(tr("关闭")),
    });
    for (TRyEdit *edit : {edtShowName, edtCreateTime}) {
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
    }
    mmIntroduction->setReadOnly(true);
    mmIntroduction->setFocusPolicy(Qt::NoFocus);
    for (TRyGroupTitlePanel *heading : {pnlGroupText1, pnlGroupText2})
        heading->setAccessibleName(heading->Caption());
    // The tick moves to the setting that applies, so it stands outside the layout table,
    // whose first show would put it back.
    imgOK = new TRyImageBox(client);
    imgOK->setGeometry(24, 238, 20, 20);
    imgOK->SetShowFrame(false);
    imgOK->SetWhiteBackground(false);
    imgOK->LoadFromGPImage(PackImage(QStringLiteral("Others\\ok.png")));
    imgboxGroup->SetWhiteBackground(false);
    connect(btnClose, &TRyBaseButton::clicked, this, &QWidget::close);
    SetClientSize(392, 363);
    Forms().Add(this);
}

TfrmViewGroup::~TfrmViewGroup()
{
    Forms().Remove(this);
}

void TfrmViewGroup::LoadData(const TTeamRecord &AGroup)
{
    FGroupId = AGroup.Id;
    const QString name = DisplayText(AGroup.Name);
    setWindowTitle(tr("群资料 - ") + name);
    edtShowName->setText(name + u'(' + QString::number(AGroup.Id) + u')');
    edtShowName->setCursorPosition(0);
    edtCreateTime->setText(
        DateTimeToQDateTime(AGroup.CreateTime).toString(QStringLiteral("yyyy-MM-dd")));
    mmIntroduction->setPlainText(DisplayLines(AGroup.Introduction));
    // The tick stands beside the setting that applies.
    const TRyLabel *labels[] = {lblJoinSetting1, lblJoinSetting2, lblJoinSetting3};
    if (AGroup.JoinSetting >= 0 && AGroup.JoinSetting <= 2) {
        const TRyLabel *label = labels[AGroup.JoinSetting];
        imgOK->move(imgOK->x(), label->y() + (label->height() - imgOK->height()) / 2);
    }
    if (ResourceManager)
        imgboxGroup->LoadFromGPImage(ResourceManager->Group_Large());
}

TfrmViewGroup *FindViewGroupForm(qint32 AGroupId)
{
    return Forms().Find(AGroupId);
}

void OpenViewGroupForm(int AGroupId)
{
    kLog.Guard("OpenViewGroupForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmViewGroup *form = Forms().Find(AGroupId)) {
            ShowAndRaise(form);
            return;
        }
        // The user's own copy first; a group found by a search otherwise.
        TTeamRecord group;
        if (!TTeamDialogKind::Group().Read(AGroupId, group) && !ReadSearchedGroup(AGroupId, group))
            return;
        auto *form = new TfrmViewGroup();
        form->LoadData(group);
        ShowAndRaise(form);
    });
}

void CloseAllViewGroupForms()
{
    std::lock_guard lock(FormListLock());
    Forms().CloseAll(kLog);
}

void RegisterViewGroupForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenViewGroupForm = OpenViewGroupForm;
    AWizard.Routines.CloseAllViewGroupForms = CloseAllViewGroupForms;
    // Rooms have no information window: nothing is ever open to be closed.
    AWizard.Routines.CloseAllViewRoomForms = [] {};
}
