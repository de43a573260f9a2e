#include "dialogs/ChangePhotoFrm.h"

#include "UI/SkinManager.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"

#include <mutex>

TfrmChangePhoto *frmChangePhoto = nullptr;

namespace {

const TUserPictureKind kPhotoKind{
    "ChangePhotoFrm",
    "TfrmChangePhoto",
    "更改形像照片",
    "自拍照片",
    "点击“本地图片”或“自拍照片”，上传您的个人形像。",
    QSize(150, 170),
    TCurrentUser::MaxPhotoFileSize,
    QSize(160, 180),
    false,
    [](const QString &AFileName) {
        if (GlobalClient && GlobalClient->CurrentUser())
            return GlobalClient->CurrentUser()->ChangePhotoFile(AFileName);
        return TRequest::NotSent(QStringLiteral("Users.ChangePhotoFile"));
    },
};

const TLogScope kLog = DialogLog(kPhotoKind.Unit, kPhotoKind.ClassName);

} // namespace

TfrmChangePhoto::TfrmChangePhoto(QWidget *AParent) : TfrmUserPicture(kPhotoKind, AParent)
{
    frmChangePhoto = this;
}

TfrmChangePhoto::~TfrmChangePhoto()
{
    if (frmChangePhoto == this)
        frmChangePhoto = nullptr;
}

void OpenChangePhotoForm()
{
    kLog.Guard("OpenChangePhotoForm", [] {
        std::lock_guard lock(FormListLock());
        ShowAndRaise(frmChangePhoto ? frmChangePhoto : new TfrmChangePhoto());
    });
}

void CloseChangePhotoForm()
{
    kLog.Guard("CloseChangePhotoForm", [] {
        std::lock_guard lock(FormListLock());
        if (frmChangePhoto) {
            frmChangePhoto->hide();
            frmChangePhoto->close();
        }
    });
}

void RegisterChangePhotoForm(TDialogWizard &AWizard)
{
    AWizard.Routines.CloseChangePhotoForm = CloseChangePhotoForm;
}
