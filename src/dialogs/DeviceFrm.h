// The audio and video device dialog ("语音视频设备"): the microphone, the loudspeaker and the
// camera chosen from the device layer's lists, remembered in the multimedia options and
// announced to whoever shows them. One window.
#pragma once

#include "dialogs/DialogShared.h"

class TDialogWizard;
class TRyButton;
class TRyComboBox;
class TRyLabel;
class TRyPageControl;
class TRyTabSheet;

class TfrmDevice : public TDialogForm {
    Q_OBJECT

public:
    explicit TfrmDevice(QWidget *AParent = nullptr);
    ~TfrmDevice() override;

    // Fills the three lists from the device layer and selects the stored devices.
    void LoadData();
    // Stores the selected devices, saves them and announces the change.
    // The choices taken and written; false (the person told) when the file was not written.
    bool SaveData();

    TRyPageControl *pgctrlClient = nullptr;
    TRyTabSheet *tbAudio = nullptr;
    TRyTabSheet *tbVideo = nullptr;
    TRyLabel *lblAudioCaptures = nullptr;
    TRyComboBox *cbAudioCaptures = nullptr;
    TRyLabel *lblAudioRenders = nullptr;
    TRyComboBox *cbAudioRenders = nullptr;
    TRyLabel *lblVideoCaptures = nullptr;
    TRyComboBox *cbVideoCaptures = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;
};

// The open window, or none.
extern TfrmDevice *frmDevice;
// Opens the window once and shows page APageIndex (0 microphone and loudspeaker, 1 camera).
void OpenDeviceForm(int APageIndex);
void CloseDeviceForm();
void RegisterDeviceForm(TDialogWizard &AWizard);
