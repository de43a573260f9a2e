#include "dialogs/DeviceFrm.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/SkinManager.h"
#include "core/Config.h"
#include "core/ConfigNotices.h"
#include "core/DeviceChoice.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "platform/Device.h"

TfrmDevice *frmDevice = nullptr;

namespace {

const TLogScope kLog = DialogLog("DeviceFrm", "TfrmDevice");

TMultimediaOptions *Multimedia()
{
    return GlobalClient ? GlobalClient->Config()->MultimediaOptions() : nullptr;
}

// One kind of device: its list in the dialog and the stored id and name.
struct TDeviceKindRow {
    TRyComboBox *TfrmDevice::*Combo;
    TDeviceKind Kind;
    void (TMultimediaOptions::*SetId)(qint32);
    void (TMultimediaOptions::*SetName)(const QString &);
};

const TDeviceKindRow kKinds[] = {
    {&TfrmDevice::cbAudioCaptures, TDeviceKind::Microphone, &TMultimediaOptions::SetMicDeviceID,
     &TMultimediaOptions::SetMicDeviceName},
    {&TfrmDevice::cbAudioRenders, TDeviceKind::Speaker, &TMultimediaOptions::SetSpeakerDeviceID,
     &TMultimediaOptions::SetSpeakerDeviceName},
    {&TfrmDevice::cbVideoCaptures, TDeviceKind::Camera, &TMultimediaOptions::SetCameraDeviceID,
     &TMultimediaOptions::SetCameraDeviceName},
};

} // namespace

TfrmDevice::TfrmDevice(QWidget *AParent) : TDialogForm(AParent)
{
    using namespace Layout;
    setWindowTitle(tr("语音视频设备"));
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    TRyPanel *&client = pnlClient;
    pgctrlClient = new TRyPageControl(client);
    tbAudio = new TRyTabSheet(pgctrlClient);
    tbAudio->SetPageControl(pgctrlClient);
    tbAudio->SetCaption(tr("麦克风"));
    tbVideo = new TRyTabSheet(pgctrlClient);
    tbVideo->SetPageControl(pgctrlClient);
    tbVideo->SetCaption(tr("摄像头"));
    pgctrlClient->SetActivePage(tbAudio);
    const TUIFont text{UIFontName, 12, 0, 0};
    NewLayout()->Build({
        Row(pgctrlClient).In(client).At(8, 8, W - 16, H - 54),
        Row(lblAudioCaptures).In(tbAudio).At(16, 22).Font(text).Caption(tr("音频输入:")),
        Row(cbAudioCaptures).In(tbAudio).At(84, 18, W - 100, 24).Accessible(tr("音频输入")),
        Row(lblAudioRenders).In(tbAudio).At(16, 66).Font(text).Caption(tr("音频输出:")),
        Row(cbAudioRenders).In(tbAudio).At(84, 62, W - 100, 24).Accessible(tr("音频输出")),
        Row(lblVideoCaptures).In(tbVideo).At(16, 22).Font(text).Caption(tr("视频采集:")),
        Row(cbVideoCaptures).In(tbVideo).At(84, 18, W - 100, 24).Accessible(tr("视频采集")),
        Row(btnOK).In(client).At(W - 172, H - 38, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 88, H - 38, 75, 26).Caption(tr("取消")),
    });
    // Drop-down lists: a device is chosen, never typed.
    for (const TDeviceKindRow &kind : kKinds)
        (this->*kind.Combo)->SetEditMode(false);
    connect(btnOK, &TRyBaseButton::clicked, this, [this] {
        if (SaveData())
            close();
    });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
    SetClientSize(345, 236);
    frmDevice = this;
    LoadData();
}

TfrmDevice::~TfrmDevice()
{
    if (frmDevice == this)
        frmDevice = nullptr;
}

void TfrmDevice::LoadData()
{
    const TMultimediaOptions *options = Multimedia();
    for (const TDeviceKindRow &kind : kKinds) {
        TRyComboBox *combo = this->*kind.Combo;
        QStringList names = DeviceNames(kind.Kind);
        // The stored device, found by its name as the calls find it; the one a call would use
        // in place of one that is gone.
        const TDevicePick pick =
            options ? PickDevice(names, *options, kind.Kind) : PickDevice(names, QString(), 0);
        if (names.isEmpty())
            names << NoDeviceText(kind.Kind);
        combo->SetItems(names);
        combo->SetItemIndex(pick.Count == 0 ? 0 : pick.Index);
    }
}

bool TfrmDevice::SaveData()
{
    TMultimediaOptions *options = Multimedia();
    if (!options)
        return true;
    for (const TDeviceKindRow &kind : kKinds) {
        const TRyComboBox *combo = this->*kind.Combo;
        // With no device the placeholder line is all the list holds: nothing is chosen then,
        // so the stored device stays as it was rather than becoming that sentence.
        if (combo->Text() == NoDeviceText(kind.Kind))
            continue;
        (options->*kind.SetId)(combo->ItemIndex());
        (options->*kind.SetName)(combo->Text());
    }
    const TFileWrite written = options->SaveData();
    Notices::OnDeviceChanged.Fire();
    return CheckSettingsWritten(written);
}

void OpenDeviceForm(int APageIndex)
{
    kLog.Guard("OpenDeviceForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmDevice)
            new TfrmDevice();
        frmDevice->pgctrlClient->SetActivePageIndex(APageIndex);
        ShowAndRaise(frmDevice);
    });
}

void CloseDeviceForm()
{
    kLog.Guard("CloseDeviceForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmDevice *form = frmDevice) {
            frmDevice = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterDeviceForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenDeviceForm = OpenDeviceForm;
    AWizard.Routines.CloseDeviceForm = CloseDeviceForm;
}
