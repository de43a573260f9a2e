#include "dialogs/ChangeFaceFrm.h"

#include "UI/SkinManager.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"

#include <mutex>

TfrmChangeFace *frmChangeFace = nullptr;

namespace {

const TUserPictureKind kFaceKind{
    "ChangeFaceFrm",
    "TfrmChangeFace",
    "更改头像",
    "自拍头像",
    "点击“本地图片”或“自拍照片”，上传您的头像。",
    QSize(120, 120),
    TCurrentUser::MaxFaceFileSize,
    QSize(130, 130),
    true,
    [](const QString &AFileName) {
        if (GlobalClient && GlobalClient->CurrentUser())
            return GlobalClient->CurrentUser()->ChangeFaceFile(AFileName);
        return TRequest::NotSent(QStringLiteral("Users.ChangeFaceFile"));
    },
};

const TLogScope kLog = DialogLog(kFaceKind.Unit, kFaceKind.ClassName);

} // namespace

TfrmChangeFace::TfrmChangeFace(QWidget *AParent) : TfrmUserPicture(kFaceKind, AParent)
{
    frmChangeFace = this;
}

TfrmChangeFace::~TfrmChangeFace()
{
    if (frmChangeFace == this)
        frmChangeFace = nullptr;
}

void OpenChangeFaceForm()
{
    kLog.Guard("OpenChangeFaceForm", [] {
        std::lock_guard lock(FormListLock());
        ShowAndRaise(frmChangeFace ? frmChangeFace : new TfrmChangeFace());
    });
}

void CloseChangeFaceForm()
{
    kLog.Guard("CloseChangeFaceForm", [] {
        std::lock_guard lock(FormListLock());
        if (frmChangeFace) {
            frmChangeFace->hide();
            frmChangeFace->close();
        }
    });
}

void RegisterChangeFaceForm(TDialogWizard &AWizard)
{
    AWizard.Routines.CloseChangeFaceForm = CloseChangeFaceForm;
}
