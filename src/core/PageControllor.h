// One conversation held as a page of the combined chat window.
#pragma once

#include "core/Types.h"

#include <QImage>
#include <QString>

class TpageControllor {
public:
    qint32 FUserIdOrGroupId = 0;
    TChatType FChatType = ctChatFrm;
    QString FActualNameOrGroupName;
    qint32 FUnReadMsgNum = 0;
    bool FFaceImageGetted = false;
    TLoginStatus FLoginStatus = lsOffline;
    QImage FSourceFaceImage;
    quint8 FClientType = 0;
    TUserSex FSex = usNone;
    qint32 FRightPageWidth = 0;
    bool FRemindMe = false;

    qint32 UserIdOrGroupId() const { return FUserIdOrGroupId; }
    void SetUserIdOrGroupId(qint32 value) { FUserIdOrGroupId = value; }
    TChatType ChatType() const { return FChatType; }
    void SetChatType(TChatType value) { FChatType = value; }
    QString ActualNameOrGroupName() const { return FActualNameOrGroupName; }
    void SetActualNameOrGroupName(const QString &value) { FActualNameOrGroupName = value; }
    qint32 UnReadMsgNum() const { return FUnReadMsgNum; }
    void SetUnReadMsgNum(qint32 value) { FUnReadMsgNum = value; }
    bool FaceImageGetted() const { return FFaceImageGetted; }
    void SetFaceImageGetted(bool value) { FFaceImageGetted = value; }
    TLoginStatus LoginStatus() const { return FLoginStatus; }
    void SetLoginStatus(TLoginStatus value) { FLoginStatus = value; }
    QImage SourceFaceImage() const { return FSourceFaceImage; }
    void SetSourceFaceImage(const QImage &value) { FSourceFaceImage = value; }
    TUserSex Sex() const { return FSex; }
    void SetSex(TUserSex value) { FSex = value; }
    qint32 RightPageWidth() const { return FRightPageWidth; }
    void SetRightPageWidth(qint32 value) { FRightPageWidth = value; }
    bool RemindMe() const { return FRemindMe; }
    void SetRemindMe(bool value) { FRemindMe = value; }
};
