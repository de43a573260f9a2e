#include "peer/AVChat.h"

#include "core/BitDocument.h"
#include "peer/AVChatMedia.h"

#include <algorithm>

namespace {

template <typename Record>
void addRecord(std::mutex &ALock, std::vector<std::unique_ptr<Record>> &AList,
               std::unique_ptr<Record> ARecord)
{
    std::lock_guard guard(ALock);
    AList.push_back(std::move(ARecord));
}

template <typename Record>
void deleteRecord(std::mutex &ALock, std::vector<std::unique_ptr<Record>> &AList,
                  Record *ARecord)
{
    std::lock_guard guard(ALock);
    const auto found = std::find_if(AList.begin(), AList.end(),
                                    [ARecord](const auto &item) { return item.get() == ARecord; });
    if (found != AList.end())
        AList.erase(found);
}

} // namespace

TAVChatManager::TAVChatManager() = default;

TAVChatManager::~TAVChatManager() = default;

void TAVChatManager::InitWhenLoginSuccess(TBitDocument *) {}

void TAVChatManager::UpdateDataWhenLogout() {}

void TAVChatManager::AddAudioReplayData(std::unique_ptr<TAudioReplayData> AData)
{
    addRecord(FAudioReplayDataLock, FAudioReplayDataList, std::move(AData));
}

void TAVChatManager::AddVideoReplayData(std::unique_ptr<TVideoReplayData> AData)
{
    addRecord(FVideoReplayDataLock, FVideoReplayDataList, std::move(AData));
}

void TAVChatManager::DeleteAudioReplayData(TAudioReplayData *pReplayData)
{
    deleteRecord(FAudioReplayDataLock, FAudioReplayDataList, pReplayData);
}

void TAVChatManager::DeleteVideoReplayData(TVideoReplayData *pReplayData)
{
    deleteRecord(FVideoReplayDataLock, FVideoReplayDataList, pReplayData);
}

int TAVChatManager::AudioReplayDataCount()
{
    std::lock_guard guard(FAudioReplayDataLock);
    return int(FAudioReplayDataList.size());
}

int TAVChatManager::VideoReplayDataCount()
{
    std::lock_guard guard(FVideoReplayDataLock);
    return int(FVideoReplayDataList.size());
}
