// The notices of the session object and the current user: sign-in and sign-out, other
// users' changes and the answers to the user's own account requests. Windows subscribe
// through these declarations, never by name.
#pragma once

#include "core/Notice.h"

class TOtherUser;

// The two pictures a user shows others.
enum class TUserFileKind { Face, Photo };

namespace Notices {

// Sign-in progress: 0 choosing the network, 1 connecting, 3 waiting for the reply.
inline constexpr TNotice<int> OnLoging{"Client:OnLoging"};
inline constexpr TNotice<> OnLoginSuccess{"Client:OnLoginSuccess"};
// The reply's error code.
inline constexpr TNotice<int> OnLoginError{"Client:OnLoginError"};
inline constexpr TNotice<> OnConnectError{"Client:OnConnectError"};
inline constexpr TNotice<> OnLoginTimeOut{"Client:OnLoginTimeOut"};
inline constexpr TNotice<> OnMainCmdDisconnect{"Client:OnMainCmdDisconnect"};
inline constexpr TNotice<> OnForceOffline{"Client:OnForceOffline"};
inline constexpr TNotice<> OnBeforeLogout{"Client:OnBeforeLogout"};
inline constexpr TNotice<> OnAfterLogout{"Client:OnAfterLogout"};

inline constexpr TNotice<> OnChangeLoginStatus{"Client:OnChangeLoginStatus"};
inline constexpr TNotice<> OnChangeUserInfo{"Client:OnChangeUserInfo"};
inline constexpr TNotice<> OnChangeSignature{"Client:OnChangeSignature"};
// The new linked department's id.
inline constexpr TNotice<qint32> OnChangeLinkDepart{"Client:OnChangeLinkDepart"};
// Why an SMS may not go: 1 not allowed, 2 total limit, 3 daily limit.
inline constexpr TNotice<int> OnSMSError{"Client:OnSMSError"};
// The reply's code and the new user's id.
inline constexpr TNotice<int, qint32> OnRegisterResult{"Client:OnRegisterResult"};
inline constexpr TNotice<> OnGetPwdProtection{"Client:OnGetPwdProtection"};
inline constexpr TNotice<> OnSetPwdProtection{"Client:OnSetPwdProtection"};
// 0 when the answers were right, 1 otherwise.
inline constexpr TNotice<int> OnValidatePwdProtection{"Client:OnValidatePwdProtection"};
// The reply's error code.
inline constexpr TNotice<int> OnChangePassword{"Client:OnChangePassword"};
// A face or photo upload that did not change the picture: which one, and the server's error
// code (-1 when the file could not be sent or the server did not answer).
inline constexpr TNotice<TUserFileKind, int> OnChangeUserFileFailed{
    "Client:OnChangeUserFileFailed"};

// Other users, each by user id.
inline constexpr TNotice<qint32> OnOtherUserLogin{"Client:OnOtherUserLogin"};
inline constexpr TNotice<qint32> OnOtherUserLogout{"Client:OnOtherUserLogout"};
inline constexpr TNotice<qint32> OnOtherUserLoginStatusChanged{
    "Client:OnOtherUserLoginStatusChanged"};
inline constexpr TNotice<qint32> OnOtherUserInfoChanged{"Client:OnOtherUserInfoChanged"};
inline constexpr TNotice<qint32> OnOtherUserSignatureChanged{"Client:OnOtherUserSignatureChanged"};
inline constexpr TNotice<qint32> OnOtherUserFaceChanged{"Client:OnOtherUserFaceChanged"};
inline constexpr TNotice<qint32> OnOtherUserPhotoChanged{"Client:OnOtherUserPhotoChanged"};
inline constexpr TNotice<qint32> OnRemindMeWhenLogin{"Client:OnRemindMeWhenLogin"};
// A conversation that waited for the user's profile opens now.
inline constexpr TNotice<qint32> OnDelayStartChat{"Client:OnDelayStartChat"};
// The refreshed profile; it lives only while the notice runs.
inline constexpr TNotice<TOtherUser *> OnGetUserInfo{"Client:OnGetUserInfo"};

inline constexpr TNotice<> OnReceivedSysMsg{"Client:OnReceivedSysMsg"};
inline constexpr TNotice<> OnSysMsgRefresh{"Client:OnSysMsgRefresh"};

} // namespace Notices
