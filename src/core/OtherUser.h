// Another user as the client holds it: a contact, a department user, a group member or a
// room member. The profile, cache and face handling arrive with the user-cache work; the
// session's look-ups need only the common base.
#pragma once

#include <QString>

class TOtherUser {
public:
    virtual ~TOtherUser() = default;

    qint32 UserId() const { return FUserId; }
    void SetUserId(qint32 AUserId) { FUserId = AUserId; }
    const QString &UserName() const { return FUserName; }
    void SetUserName(const QString &AUserName) { FUserName = AUserName; }

    // True when the text is the user's id in decimal or the user's name.
    bool MatchesIdOrName(const QString &AUserIdOrName) const
    {
        return QString::number(FUserId) == AUserIdOrName || FUserName == AUserIdOrName;
    }

protected:
    qint32 FUserId = 0;
    QString FUserName;
};
