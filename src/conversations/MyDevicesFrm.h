// The conversation with the user's own account on other devices ("我的设备"): messages,
// pictures and files sent to the own id reach the account's other sessions, and what they
// send arrives here. At most one such window exists.
#pragma once

#include "conversations/PagedChatFrm.h"

#include <memory>
#include <vector>

class TBindingEvent;
class TFileTransSession;
struct TSuperObjectItem;

class TfrmMyDevice : public TPagedChatForm {
    Q_OBJECT

public:
    static const TPagedChatKind &DeviceKind();

    explicit TfrmMyDevice(QWidget *AParent = nullptr);
    ~TfrmMyDevice() override;

    // Binds the window once, right after construction: the own entry's status and the
    // window's subscriptions.
    void LoadData();

    TLoginStatus LoginStatus() const { return FLoginStatus; }
    bool OfflineHintIsShow() const { return FOfflineHintIsShow; }
    int SubscriptionCount() const { return int(FBindingEvents.size()); }
    bool PageReady() const { return FPageReady; }

    void SendMessage() override;
    // Sends one file beside the conversation as an offline file; its announcing message
    // leaves once the upload has completed.
    void sendInputBoxOtherFile(const QString &AFile) override;

    void AddChatBoxHtml_OfflineHint();
    void DelChatBoxHtml_OfflineHint();

protected:
    std::optional<TSendResult> SendOwnMessage(const QString &AMsgId,
                                              const TOwnMessage &AMessage) override;
    QString OwnEntryFace() const override;
    QString OwnEntryName() const override;
    void LoadChatLogsPage(int &AMaxPageIndex, int &AMessageCount) override;
    void ChatBoxInitWebBrowser() override;
    void OpenMsgMng() override;
    QImage HeaderImage() const override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    void LoadChatMsgList();
    void OnClient_DeliverChatMsgExecute();
    void AddChatBoxHtml_CompleteFileTrans(TFileTransSession *ASession);
    void OnClient_RefreshFileTransSession(TFileTransSession *ASession);
    void OnClient_ServerDeleteFileTransSession(TFileTransSession *ASession);
    int OnClient_SuperObject(TSuperObjectItem *AItem, bool ADeleted);
    bool OwnSession(const TFileTransSession *ASession) const;
    QString OwnFace() const;

    TLoginStatus FLoginStatus = lsOffline;
    bool FOfflineHintIsShow = false;
    bool FPageReady = false;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

// The unit's routines (UI thread).
TfrmMyDevice *FindMyDeviceForm();
void OpenMyDeviceForm();
void CloseMyDeviceForm();
