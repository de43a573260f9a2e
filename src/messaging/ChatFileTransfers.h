// What a chat asks of the file transfers: a file of the input box leaves through a transfer,
// and a received message that names a transfer gives it its id. The transfers stand above
// messaging; the session hands them over through this interface, so messaging needs no
// transfer header.
#pragma once

#include <QString>

class TChatFileTransfers {
public:
    virtual ~TChatFileTransfers() = default;
    // Offers a file of the input box to a user, its text travelling with the offer; false
    // when nothing was sent. ANewSID receives the transfer's id.
    [[nodiscard]] virtual bool SendInputBoxFile(qint32 AReceiverId, const QString &APath,
                                                QString &ANewSID, const QString &AFileCode,
                                                const QString &AMsgId, const QString &AMsgText,
                                                const QString &AFontString) = 0;
    // Moves that transfer to the offline road and starts its upload.
    virtual void SendInputBoxFileByOffline(const QString &ASID) = 0;
    // The transfer ASID takes the id of the message that named it, when the message comes
    // from the transfer's peer.
    virtual void TieReceivedMessage(const QString &ASID, const QString &AMsgId,
                                    qint32 ASenderId) = 0;
};
