// What the directory keeps in the user's local history files: the department users' cache
// and the group and room histories. The messaging layer's database manager provides it, so
// the directory needs no messaging header and the session hands it over.
#pragma once

#include "core/Types.h"

#include <QString>

class TDirectoryStore {
public:
    virtual ~TDirectoryStore() = default;

    // The department users' cache.
    virtual bool DepartUserExists(int userid) = 0;
    [[nodiscard]] virtual bool AddDepartUser(int userid, const QString &username, qint16 usertype,
                               const QString &nickname, const QString &signature,
                               const QString &actualname, TUserSex sex, const QString &telephone,
                               const QString &telephone_short, const QString &telephone2,
                               const QString &telephone2_short, const QString &mobile,
                               const QString &mobile_short, const QString &mobile2,
                               const QString &mobile2_short, qint64 departid,
                               const QString &departname, const QString &facefile,
                               const QString &photofile, TLoginStatus loginstatus,
                               int userposition, TDateTime modifytime) = 0;
    [[nodiscard]] virtual bool
    ModifyDepartUser(int userid, const QString &username, qint16 usertype, const QString &nickname,
                     const QString &signature, const QString &actualname, TUserSex sex,
                     const QString &telephone, const QString &telephone_short,
                     const QString &telephone2, const QString &telephone2_short,
                     const QString &mobile, const QString &mobile_short, const QString &mobile2,
                     const QString &mobile2_short, qint64 departid, const QString &departname,
                     const QString &facefile, const QString &photofile, TLoginStatus loginstatus,
                     int userposition, TDateTime modifytime) = 0;
    [[nodiscard]] virtual bool ClearDepartUsers() = 0;

    // The group and room histories, as the team kinds name them. Adding answers whether the
    // row was written.
    [[nodiscard]] virtual bool
    AddGroupMessage(const QString &msgid, int groupid, TMsgLevel msglevel, const QString &content,
                    const QString &font, int sender_userid, const QString &sender_nickname,
                    const QString &sender_actualname, TDateTime sendtime, int lastmsgid,
                    const QString &localFileName) = 0;
    virtual bool VerificationGroupMessage(const QString &msgid) = 0;
    virtual int GetLastGroupMsgSid(int groupid) = 0;
    virtual int getGroupMessageAroundByMsgid(const QString &msgid, int pageSize) = 0;
    [[nodiscard]] virtual bool AddRoomMessage(const QString &msgid, int roomid, TMsgLevel msglevel,
                                              const QString &content, const QString &font,
                                              int sender_userid, const QString &sender_nickname,
                                              const QString &sender_actualname, TDateTime sendtime,
                                              int lastmsgid, const QString &localFileName) = 0;
    virtual bool VerificationRoomMessage(const QString &msgid) = 0;
    virtual int GetLastRoomMsgSid(int roomid) = 0;
    virtual int getRoomMessageAroundByMsgid(const QString &msgid, int pageSize) = 0;
    // The bare name of the local file a group or room message's shared file was saved as;
    // false when the history could not keep it.
    [[nodiscard]] virtual bool SaveLocalFileNameGroupMessage(const QString &msgid,
                                               const QString &localFileName) = 0;
    [[nodiscard]] virtual bool SaveLocalFileNameRoomMessage(const QString &msgid,
                                              const QString &localFileName) = 0;
};
