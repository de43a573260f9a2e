/*
 * Resolves the device name and index kept in the options against a list of device names, and words
 * the result for display. The shorter PickDevice overloads gather the list, then the name and
 * index for the kind, and end in the one that takes a name and an index, where the matching is
 * done. The text functions work from the resulting TDevicePick alone, so they describe the list as
 * it was when the pick was made.
 */
#include "core/DeviceChoice.h"

#include "core/Config.h"
#include "core/GlobalClient.h"
#include "platform/Device.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("DeviceChoice", AText);
}

// The name the options hold until a device is chosen in the dialog.
bool NamedByDefault(const QString &AName)
{
    return AName.isEmpty() || AName == QStringLiteral("默认设备");
}

QString KindName(TDeviceKind AKind)
{
    // Camera leaves the switch for the last return, so every path returns a text.
    switch (AKind) {
    case TDeviceKind::Microphone:
        return Tr("音频输入设备");
    case TDeviceKind::Speaker:
        return Tr("音频输出设备");
    case TDeviceKind::Camera:
        break;
    }
    return Tr("视频采集设备");
}

} // namespace

TDevicePick PickDevice(const QStringList &ANames, const QString &AChosenName, int AChosenIndex)
{
    TDevicePick pick;
    pick.Chosen = AChosenName;
    pick.Count = int(ANames.size());
    // Here the index alone decides and Gone stays false: with three names, 5 gives 0, while -1
    // leaves Index at -1 and Name empty.
    if (NamedByDefault(AChosenName)) {
        if (AChosenIndex >= 0 && !ANames.isEmpty())
            pick.Index = AChosenIndex < ANames.size() ? AChosenIndex : 0;
    } else if (AChosenIndex >= 0 && AChosenIndex < ANames.size()
               && ANames.at(AChosenIndex) == AChosenName) {
        pick.Index = AChosenIndex;
    } else {
        // With "A", "B" listed, "B" kept at 0 gives 1; "C" gives 0 with Gone set. An empty list
        // leaves -1 and Gone false.
        pick.Index = int(ANames.indexOf(AChosenName));
        if (pick.Index < 0 && !ANames.isEmpty()) {
            pick.Gone = true;
            pick.Index = 0;
        }
    }
    if (pick.Index >= 0)
        pick.Name = ANames.at(pick.Index);
    return pick;
}

QStringList DeviceNames(TDeviceKind AKind)
{
    TDeviceLibrary *device = RyDevice();
    if (!device)
        return {};
    switch (AKind) {
    case TDeviceKind::Microphone:
        return device->GetAudioCaptureDevices();
    case TDeviceKind::Speaker:
        return device->GetAudioRenderDevices();
    case TDeviceKind::Camera:
        break;
    }
    return device->GetVideoCaptureDevices();
}

TDevicePick PickDevice(const QStringList &ANames, const TMultimediaOptions &AOptions,
                       TDeviceKind AKind)
{
    switch (AKind) {
    case TDeviceKind::Microphone:
        return PickDevice(ANames, AOptions.MicDeviceName(), AOptions.MicDeviceID());
    case TDeviceKind::Speaker:
        return PickDevice(ANames, AOptions.SpeakerDeviceName(), AOptions.SpeakerDeviceID());
    case TDeviceKind::Camera:
        break;
    }
    return PickDevice(ANames, AOptions.CameraDeviceName(), AOptions.CameraDeviceID());
}

TDevicePick PickDevice(TDeviceKind AKind)
{
    const QStringList names = DeviceNames(AKind);
    if (!GlobalClient)
        return PickDevice(names, TMultimediaOptions(nullptr), AKind);
    return PickDevice(names, *GlobalClient->Config()->MultimediaOptions(), AKind);
}

QString NoDeviceText(TDeviceKind AKind)
{
    switch (AKind) {
    case TDeviceKind::Microphone:
        return Tr("没有找到音频输入设备");
    case TDeviceKind::Speaker:
        return Tr("没有找到音频输出设备");
    case TDeviceKind::Camera:
        break;
    }
    return Tr("没有找到视频采集设备");
}

QString DeviceChoiceText(const TDevicePick &APick, TDeviceKind AKind)
{
    // Tested first because an empty list never sets Gone, though Chosen may still hold a name.
    if (APick.Count == 0)
        return NoDeviceText(AKind);
    if (APick.Gone)
        return Tr("%1（未连接，使用%2）").arg(APick.Chosen, APick.Name);
    return APick.Chosen;
}

QString DeviceGoneNotice(const TDevicePick &APick, TDeviceKind AKind)
{
    if (!APick.Gone)
        return QString();
    // One arg call fills all places in a single pass, so a "%1" inside a device name stays as it
    // is.
    return Tr("%1“%2”未连接，本次通话使用“%3”。").arg(KindName(AKind), APick.Chosen, APick.Name);
}
