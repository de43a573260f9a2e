// The microphone, loudspeaker and camera the options name, found by name in the device
// layer's lists as they are now: a device unplugged or a list in another order never turns
// the choice into another device without a word. One rule for the device dialog, the options
// page, the calls and the camera snapshot.
#pragma once

#include <QString>
#include <QStringList>

class TMultimediaOptions;

enum class TDeviceKind { Microphone, Speaker, Camera };

struct TDevicePick {
    // The position to open in the list; -1 when the kind has no device (or none is chosen).
    int Index = -1;
    // The name of that device.
    QString Name;
    // The name the options keep.
    QString Chosen;
    // A device chosen by name is not in the list now: Index is the first device instead.
    bool Gone = false;
    // How many devices of the kind the list holds.
    int Count = 0;
};

// The device of ANames that the options' choice (AChosenName, AChosenIndex) names. A name
// chosen in the device dialog is looked for by name (at its old place first, for two devices
// of one name); the options' default name ("默认设备", or none) keeps the place rule: a place
// within the list, the first beyond it, none when negative.
TDevicePick PickDevice(const QStringList &ANames, const QString &AChosenName, int AChosenIndex);
// The loaded device layer's list of AKind (none without a layer).
QStringList DeviceNames(TDeviceKind AKind);
// The device of the list that AOptions choose for AKind.
TDevicePick PickDevice(const QStringList &ANames, const TMultimediaOptions &AOptions,
                       TDeviceKind AKind);
// The session's options' device of AKind in the loaded layer's list.
TDevicePick PickDevice(TDeviceKind AKind);

// What the options page shows for the kind's device: the chosen name, the dialog's sentence
// when the kind has no device, or the chosen name with the one used instead when it is gone.
QString DeviceChoiceText(const TDevicePick &APick, TDeviceKind AKind);
// The device dialog's sentence for a kind without a device ("没有找到音频输入设备", ...).
QString NoDeviceText(TDeviceKind AKind);
// The conversation's word for a call that opens another device than the chosen one; empty
// while the chosen one is there.
QString DeviceGoneNotice(const TDevicePick &APick, TDeviceKind AKind);
