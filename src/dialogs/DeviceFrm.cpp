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

// One kind of device: its list in the dialog, where the layer lists it, what the list says
// when there is none, and the stored id and name.
struct TDeviceKind {
    TRyComboBox *TfrmDevice::*Combo;
    QStringList (TDeviceLibrary::*List)();
    const char *NoDevice;
    qint32 (TMultimediaOptions::*Id)() const;
    void (TMultimediaOptions::*SetId)(qint32);
    void (TMultimediaOptions::*SetName)(const QString &);
};

const TDeviceKind kKinds[] = {
    {&TfrmDevice::cbAudioCaptures, &TDeviceLibrary::GetAudioCaptureDevices,
     QT_TRANSLATE_NOOP("TfrmDevice", "没有找到音频输入设备"), &TMultimediaOptions::MicDeviceID,
     &TMultimediaOptions::SetMicDeviceID, &TMultimediaOptions::SetMicDeviceName},
    {&TfrmDevice::cbAudioRenders, &TDeviceLibrary::GetAudioRenderDevices,
     QT_TRANSLATE_NOOP("TfrmDevice", "没有找到音频输出设备"), &TMultimediaOptions::SpeakerDeviceID,
     &TMultimediaOptions::SetSpeakerDeviceID, &TMultimediaOptions::SetSpeakerDeviceName},
    {&TfrmDevice::cbVideoCaptures, &TDeviceLibrary::GetVideoCaptureDevices,
     QT_TRANSLATE_NOOP("TfrmDevice", "没有找到视频采集设备"), &TMultimediaOptions::CameraDeviceID,
     &TMultimediaOptions::SetCameraDeviceID, &TMultimediaOptions::SetCameraDeviceName},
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
    for (const TDeviceKind &kind : kKinds)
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
    TDeviceLibrary *device = RyDevice();
    const TMultimediaOptions *options = Multimedia();
    for (const TDeviceKind &kind : kKinds) {
        TRyComboBox *combo = this->*kind.Combo;
        QStringList names = device ? (device->*kind.List)() : QStringList();
        if (names.isEmpty())
            names << tr(kind.NoDevice);
        combo->SetItems(names);
        combo->SetItemIndex(0);
        // A stored id within the list selects that device; one beyond it keeps the first, and
        // a negative one leaves the list without a choice.
        const qint32 stored = options ? (options->*kind.Id)() : 0;
        if (stored <= int(names.size()) - 1)
            combo->SetItemIndex(stored < 0 ? -1 : stored);
    }
}

bool TfrmDevice::SaveData()
{
    TMultimediaOptions *options = Multimedia();
    if (!options)
        return true;
    for (const TDeviceKind &kind : kKinds) {
        const TRyComboBox *combo = this->*kind.Combo;
        // With no device the placeholder line is all the list holds: nothing is chosen then,
        // so the stored device stays as it was rather than becoming that sentence.
        if (combo->Text() == tr(kind.NoDevice))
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
