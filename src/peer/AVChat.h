// Voice and video calls.
#pragma once

#include "core/ManagerLock.h"

#include <memory>
#include <mutex>
#include <vector>

class TBitDocument;
struct TAudioReplayData;
struct TVideoReplayData;

class TAVChatManager : public TManagerLock {
public:
    TAVChatManager();
    ~TAVChatManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // The media records posted to windows and not yet deleted: the calls add them (from
    // their media threads) before posting, the window deletes each after use, and what is
    // never fetched goes with the manager. Deleting a record not in the list does nothing.
    void AddAudioReplayData(std::unique_ptr<TAudioReplayData> AData);
    void AddVideoReplayData(std::unique_ptr<TVideoReplayData> AData);
    void DeleteAudioReplayData(TAudioReplayData *pReplayData);
    void DeleteVideoReplayData(TVideoReplayData *pReplayData);
    int AudioReplayDataCount();
    int VideoReplayDataCount();

private:
    std::mutex FAudioReplayDataLock;
    std::vector<std::unique_ptr<TAudioReplayData>> FAudioReplayDataList;
    std::mutex FVideoReplayDataLock;
    std::vector<std::unique_ptr<TVideoReplayData>> FVideoReplayDataList;
};
