// The photo editor: a 150 x 170 crop of a picture, or a GIF of at most 300 KB, as the
// signed-in user's photo.
#pragma once

#include "dialogs/UserPictureFrm.h"

class TDialogWizard;

class TfrmChangePhoto : public TfrmUserPicture {
    Q_OBJECT

public:
    explicit TfrmChangePhoto(QWidget *AParent = nullptr);
    ~TfrmChangePhoto() override;
};

extern TfrmChangePhoto *frmChangePhoto;
void OpenChangePhotoForm();
void CloseChangePhotoForm();
void RegisterChangePhotoForm(TDialogWizard &AWizard);
