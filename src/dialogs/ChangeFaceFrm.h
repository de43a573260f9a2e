// The face editor: a 120 x 120 crop of a picture, or a GIF of at most 100 KB, as the signed-in
// user's face.
#pragma once

#include "dialogs/UserPictureFrm.h"

class TDialogWizard;

class TfrmChangeFace : public TfrmUserPicture {
    Q_OBJECT

public:
    explicit TfrmChangeFace(QWidget *AParent = nullptr);
    ~TfrmChangeFace() override;
};

extern TfrmChangeFace *frmChangeFace;
void OpenChangeFaceForm();
void CloseChangeFaceForm();
void RegisterChangeFaceForm(TDialogWizard &AWizard);
