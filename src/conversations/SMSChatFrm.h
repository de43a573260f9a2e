// The SMS conversation with one entry of the organisation's address list: the user writes,
// the server delivers it to the entry's mobile number; SMS from the entry's numbers show
// here; the entry's SMS log is kept in the local database. One window per entry.
#pragma once

#include "conversations/PagedChatFrm.h"

#include <array>
#include <memory>
#include <vector>

class TAddrLstNode_Item;
class TBindingEvent;
struct TSMSMessage;

class TfrmSMSChat : public TPagedChatForm {
    Q_OBJECT

public:
    static const TPagedChatKind &SMSKind();

    explicit TfrmSMSChat(QWidget *AParent = nullptr);
    ~TfrmSMSChat() override;

    qint32 BoundId() const { return FItemId; }

    void LoadData(const TAddrLstNode_Item &AItem);
    void UpdateData(const TAddrLstNode_Item &AItem);
    void SendMessage() override;
    // The number an SMS goes to: the first mobile number, else the second, blanks trimmed.
    QString MobileNumber() const;

    bool PageReady() const { return FPageReady; }

    // ---- the information page's value labels, in the page's order ----
    enum {
        vlActualName,
        vlRoomName,
        vlRoomNumber,
        vlTelephone,
        vlTelephone2,
        vlMobile,
        vlMobile2,
        vlFax,
        vlQQ,
        vlWeixin,
        vlWeibo,
        vlEmail,
        vlCount
    };
    std::array<TRyLabel *, vlCount> ValueLabels{};

protected:
    std::optional<TSendResult> SendOwnMessage(const QString &AMsgId,
                                              const TOwnMessage &AMessage) override;
    QString OwnEntryFace() const override { return OwnFace(); }
    QString OwnEntryName() const override;
    void LoadChatLogsPage(int &AMaxPageIndex, int &AMessageCount) override;
    void ChatBoxInitWebBrowser() override;
    QImage HeaderImage() const override;

private:
    void CreateInfoPage();
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    void OnReceivedSMS(const TSMSMessage &ASMS);
    QString OwnFace() const;

    qint32 FItemId = 0;
    QString FActualName;
    QString FMobile;
    QString FMobile2;
    bool FPageReady = false;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

// The unit's routines (UI thread, under the form-list lock).
TfrmSMSChat *FindSMSChatForm(qint32 AItemId);
void OpenSMSChatForm(int AItemId);
void CloseAllSMSChatForms();
