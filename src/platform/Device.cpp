/*
 * Shares each capture device among its users by counting opens and closes, passes captured bytes
 * to registered callbacks, and maps numeric handles to audio players. A back end derived from
 * TDeviceLibrary supplies the starting, stopping, naming and player-making steps, while the code
 * here adds the counts, locks and limits around them. Captured data enters through DeliverAudio or
 * DeliverVideo and reaches the callbacks in order of registration. Callbacks, capture counts,
 * media types and players have separate locks. InitLibrary_RyDevice must succeed before RyDevice
 * returns a back end, and UnInitLibrary_RyDevice releases it.
 */
#include "platform/Device.h"

#include "platform/DebugOutput.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>

namespace {

// Owns the back end. Pointers obtained from RyDevice() become invalid when UnInitLibrary_RyDevice
// resets it.
std::unique_ptr<TDeviceLibrary> loadedDevice;

// The list is cut at its end, so the remaining names keep their positions: of 120 names the first
// 99 stay, and a name of 300 units keeps its first 256.
QStringList bounded(QStringList names)
{
    if (names.size() > DEVICE_LIST_CAPACITY)
        names = names.mid(0, DEVICE_LIST_CAPACITY);
    for (QString &name : names)
        name.truncate(DEVICE_NAME_MAX_LEN);
    return names;
}

// Pairs are not checked for duplicates. One registered twice is called twice per delivery, and
// each removal takes out one entry.
void addPair(std::mutex &lock, std::vector<std::pair<TDataCallProc, void *>> &list,
             TDataCallProc proc, void *value)
{
    std::lock_guard guard(lock);
    list.emplace_back(proc, value);
}

void removePair(std::mutex &lock, std::vector<std::pair<TDataCallProc, void *>> &list,
                TDataCallProc proc, void *value)
{
    std::lock_guard guard(lock);
    const auto found = std::find(list.begin(), list.end(), std::make_pair(proc, value));
    if (found != list.end())
        list.erase(found);
}

} // namespace

TDeviceLibrary::~TDeviceLibrary() = default;

QStringList TDeviceLibrary::GetAudioCaptureDevices()
{
    return bounded(AudioCaptureNames());
}

QStringList TDeviceLibrary::GetAudioRenderDevices()
{
    return bounded(AudioRenderNames());
}

QStringList TDeviceLibrary::GetVideoCaptureDevices()
{
    return bounded(VideoCaptureNames());
}

// AType is written only on success. The type is copied under the lock, so the back end can replace
// or clear it meanwhile without the caller seeing a half-changed value.
bool TDeviceLibrary::GetAudioCaptureMediaType(TMediaType &AType) const
{
    std::lock_guard guard(FMediaTypeLock);
    if (!FAudioMediaType || !IsActiveAudioCapture())
        return false;
    AType = *FAudioMediaType;
    return true;
}

bool TDeviceLibrary::GetVideoCaptureMediaType(TMediaType &AType) const
{
    std::lock_guard guard(FMediaTypeLock);
    if (!FVideoMediaType || !IsActiveVideoCapture())
        return false;
    AType = *FVideoMediaType;
    return true;
}

void TDeviceLibrary::SetAudioCaptureMediaType(const TMediaType *AType)
{
    std::lock_guard guard(FMediaTypeLock);
    // The library keeps its own copy, so the caller may pass the address of a local variable;
    // nullptr clears the stored type.
    FAudioMediaType = AType ? std::make_unique<TMediaType>(*AType) : nullptr;
}

void TDeviceLibrary::SetVideoCaptureMediaType(const TMediaType *AType)
{
    std::lock_guard guard(FMediaTypeLock);
    FVideoMediaType = AType ? std::make_unique<TMediaType>(*AType) : nullptr;
}

bool TDeviceLibrary::OpenAudioCapture(int ADevice, int AChannels, int ASamplesPerSec,
                                      int ABitsPerSample, int ABytesPerDelivery)
{
    std::lock_guard guard(FCaptureLock);
    // Only the first user's device and format count. Two opens bring the count to 2; the first
    // close lowers it to 1 and capture goes on, the second lowers it to 0 and stops the device.
    if (FAudioCaptureUsers == 0) {
        StartAudioCapture(ADevice, AChannels, ASamplesPerSec, ABitsPerSample, ABytesPerDelivery);
        FAudioCaptureDevice = ADevice;
    }
    // StartAudioCapture returns nothing, so success is read from the active state. After a failed
    // start the count stays 0 and the next open tries again.
    if (!IsActiveAudioCapture())
        return false;
    ++FAudioCaptureUsers;
    return true;
}

void TDeviceLibrary::CloseAudioCapture()
{
    std::lock_guard guard(FCaptureLock);
    // A surplus close is ignored. If the count fell to -1, the next open would not find 0 and
    // would not start the device.
    if (FAudioCaptureUsers > 0 && --FAudioCaptureUsers == 0)
        StopAudioCapture();
}

int TDeviceLibrary::AudioCaptureUsers() const
{
    std::lock_guard guard(FCaptureLock);
    return FAudioCaptureUsers;
}

int TDeviceLibrary::AudioCaptureDevice() const
{
    std::lock_guard guard(FCaptureLock);
    // The stored position survives a stop or a failed start, so it is given out only while capture
    // is active.
    return IsActiveAudioCapture() ? FAudioCaptureDevice : -1;
}

bool TDeviceLibrary::OpenVideoCapture(int ADevice, int AFrameRate, int ABitCount, int AWidth,
                                      int AHeight)
{
    std::lock_guard guard(FCaptureLock);
    if (FVideoCaptureUsers == 0) {
        StartVideoCapture(ADevice, AFrameRate, ABitCount, AWidth, AHeight);
        FVideoCaptureDevice = ADevice;
    }
    if (!IsActiveVideoCapture())
        return false;
    ++FVideoCaptureUsers;
    return true;
}

void TDeviceLibrary::CloseVideoCapture()
{
    std::lock_guard guard(FCaptureLock);
    if (FVideoCaptureUsers > 0 && --FVideoCaptureUsers == 0)
        StopVideoCapture();
}

int TDeviceLibrary::VideoCaptureUsers() const
{
    std::lock_guard guard(FCaptureLock);
    return FVideoCaptureUsers;
}

int TDeviceLibrary::VideoCaptureDevice() const
{
    std::lock_guard guard(FCaptureLock);
    return IsActiveVideoCapture() ? FVideoCaptureDevice : -1;
}

void TDeviceLibrary::CloseAllCapture()
{
    std::lock_guard guard(FCaptureLock);
    // With the counts at 0, a former user's late close does nothing.
    FAudioCaptureUsers = 0;
    FVideoCaptureUsers = 0;
    StopAudioCapture();
    StopVideoCapture();
}

void TDeviceLibrary::RegisterAudioDataCallProc(TDataCallProc AProc, void *AUserValue)
{
    addPair(FAudioCallbackLock, FAudioCallbacks, AProc, AUserValue);
}

void TDeviceLibrary::UnRegisterAudioDataCallProc(TDataCallProc AProc, void *AUserValue)
{
    removePair(FAudioCallbackLock, FAudioCallbacks, AProc, AUserValue);
}

void TDeviceLibrary::RegisterVideoDataCallProc(TDataCallProc AProc, void *AUserValue)
{
    addPair(FVideoCallbackLock, FVideoCallbacks, AProc, AUserValue);
}

void TDeviceLibrary::UnRegisterVideoDataCallProc(TDataCallProc AProc, void *AUserValue)
{
    removePair(FVideoCallbackLock, FVideoCallbacks, AProc, AUserValue);
}

void TDeviceLibrary::Deliver(std::mutex &ALock, const TCallbacks &ACallbacks, const char *AData,
                             int ALen)
{
    // The lock is held for the whole round, so a callback must not register or unregister for the
    // same kind of data: it would wait for a lock its own thread holds.
    std::lock_guard guard(ALock);
    for (const auto &[proc, value] : ACallbacks) {
        // A failing callback loses this delivery only; the others still get it.
        try {
            proc(value, AData, ALen);
        } catch (const std::exception &error) {
            OutputDebugString(
                QStringLiteral("device callback failed: %1").arg(QString::fromUtf8(error.what())));
        } catch (...) {
            // Anything else thrown is caught as well, since an exception must not escape into the
            // back end's capture thread.
            OutputDebugString(QStringLiteral("device callback failed"));
        }
    }
}

void TDeviceLibrary::DeliverAudio(const char *AData, int ALen)
{
    Deliver(FAudioCallbackLock, FAudioCallbacks, AData, ALen);
}

void TDeviceLibrary::DeliverVideo(const char *AData, int ALen)
{
    Deliver(FVideoCallbackLock, FVideoCallbacks, AData, ALen);
}

quint32 TDeviceLibrary::CreateAudioPlayer()
{
    // The back end makes the player before the lock is taken, so other players' operations are not
    // held up by it.
    std::shared_ptr<TAudioPlayer> player = NewAudioPlayer();
    std::lock_guard guard(FPlayerLock);
    const quint32 handle = FNextPlayer++;
    FPlayers[handle] = {std::move(player), std::make_shared<std::atomic<qint64>>(0)};
    return handle;
}

void TDeviceLibrary::DestroyAudioPlayer(quint32 AHandle)
{
    std::shared_ptr<TAudioPlayer> player;
    {
        std::lock_guard guard(FPlayerLock);
        const auto found = FPlayers.find(AHandle);
        if (found == FPlayers.end())
            return;
        player = found->second.Player;
        FPlayers.erase(found);
    }
    // Close runs after the lock is released because it may have to wait for the back end's thread.
    // A callback on that thread that feeds a player needs the same lock, and the two would wait
    // for each other.
    player->Close();
}

void TDeviceLibrary::DestroyAllAudioPlayers()
{
    std::map<quint32, TPlayerEntry> players;
    {
        std::lock_guard guard(FPlayerLock);
        // Swapping empties the table in one step, so later calls with the old handles find nothing
        // while the players are being closed.
        players.swap(FPlayers);
    }
    for (auto &item : players)
        item.second.Player->Close();
}

// Returns a copy that shares ownership, so a player destroyed by another thread stays alive until
// the current operation ends. An unknown handle gives an entry with null pointers, which callers
// test.
TDeviceLibrary::TPlayerEntry TDeviceLibrary::FindPlayer(quint32 AHandle)
{
    std::lock_guard guard(FPlayerLock);
    const auto found = FPlayers.find(AHandle);
    return found == FPlayers.end() ? TPlayerEntry{} : found->second;
}

bool TDeviceLibrary::OpenAudioPlayer(quint32 AHandle, int ADevice, const TMediaType &AType)
{
    const TPlayerEntry entry = FindPlayer(AHandle);
    return entry.Player && entry.Player->Open(ADevice, AType);
}

int TDeviceLibrary::GetAudioPlayerVolume(quint32 AHandle)
{
    const TPlayerEntry entry = FindPlayer(AHandle);
    return entry.Player ? entry.Player->Volume() : 0;
}

void TDeviceLibrary::SetAudioPlayerVolume(quint32 AHandle, int AValue)
{
    if (const TPlayerEntry entry = FindPlayer(AHandle); entry.Player)
        entry.Player->SetVolume(AValue);
}

void TDeviceLibrary::AudioPlayerInput(quint32 AHandle, const char *AData, int ALen)
{
    const TPlayerEntry entry = FindPlayer(AHandle);
    // Empty input is dropped before it is counted. Two inputs of 640 bytes bring the total to
    // 1280, whatever the player then does with them.
    if (!entry.Player || !AData || ALen <= 0)
        return;
    *entry.InputBytes += ALen;
    entry.Player->Input(AData, ALen);
}

void TDeviceLibrary::CloseAudioPlayer(quint32 AHandle)
{
    // The handle stays valid and may be opened again; DestroyAudioPlayer is what removes it.
    if (const TPlayerEntry entry = FindPlayer(AHandle); entry.Player)
        entry.Player->Close();
}

qint64 TDeviceLibrary::AudioPlayerInputBytes(quint32 AHandle)
{
    const TPlayerEntry entry = FindPlayer(AHandle);
    return entry.InputBytes ? entry.InputBytes->load() : 0;
}

TDeviceChoice DeviceChoiceFromText(const QString &AText)
{
    const QString text = AText.trimmed().toLower();
    if (text == QLatin1String("synthetic"))
        return TDeviceChoice::Synthetic;
    if (text == QLatin1String("multimedia"))
        return TDeviceChoice::Multimedia;
    return TDeviceChoice::Automatic;
}

bool InitLibrary_RyDevice(TDeviceChoice AChoice)
{
    try {
        if (loadedDevice)
            return false;
        const QString forced = qEnvironmentVariable("TOLVA_DEVICE");
        // Any non-empty value replaces the caller's choice, so an unrecognised word selects
        // Automatic even when the caller asked for Synthetic.
        if (!forced.isEmpty())
            AChoice = DeviceChoiceFromText(forced);
        std::unique_ptr<TDeviceLibrary> device;
        if (AChoice != TDeviceChoice::Synthetic)
            device = NewMultimediaDevice();
        // Audio outputs do not count here: a machine with speakers but no microphone or camera
        // gets the synthetic device. An explicit Multimedia choice skips this test and keeps its
        // back end even with empty lists.
        if (AChoice == TDeviceChoice::Automatic && device
            && device->GetAudioCaptureDevices().isEmpty()
            && device->GetVideoCaptureDevices().isEmpty())
            device.reset();
        if (!device)
            device = NewSyntheticDevice();
        OutputDebugString(QStringLiteral("device layer: %1").arg(device->BackEndName()));
        // Stored as the last step, so an exception before this point leaves nothing loaded and a
        // later call can try again.
        loadedDevice = std::move(device);
        return true;
    } catch (const std::exception &error) {
        OutputDebugString(QStringLiteral("InitLibrary_RyDevice error:")
                          + QString::fromUtf8(error.what()));
        return false;
    }
}

void UnInitLibrary_RyDevice()
{
    try {
        if (!loadedDevice)
            return;
        // Capture is stopped while the back end is still whole, before its destructor runs.
        loadedDevice->CloseAllCapture();
        loadedDevice.reset();
    } catch (const std::exception &error) {
        OutputDebugString(QStringLiteral("UnInitLibrary_RyDevice error:")
                          + QString::fromUtf8(error.what()));
    }
}

TDeviceLibrary *RyDevice()
{
    return loadedDevice.get();
}
