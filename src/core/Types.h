// Enumerations and the date-time type shared by the whole system and by the server.
#pragma once

#include <cstdint>

// ---- Shared enumerations -----------------------------------------------------------------

enum TLoginStatus : std::uint8_t { lsOffline, lsOnline, lsLeave, lsBusy, lsQuiet, lsHide, lsPush };

enum TUserSex : std::uint8_t { usNone, usMan, usWomen, usSecret };

enum TMsgType : std::uint8_t { mtChatMsg, mtAutoWriteBack };

enum TMsgLevel : std::uint8_t { mlNormal, mlImportant };

enum TChatType : std::uint8_t { ctChatFrm, ctGroupFrm, ctRoomFrm };

enum TSuperObjectClass : std::uint8_t { socChat, socGroupChat, socRoomChat };

enum TOtherUserType : std::uint8_t { outContact, outDepartUser, outGroupMember, outRoomMember };

// Who may join a group or a room.
enum TGroupJoinSetting : std::uint8_t { gjsAllUsers, gjsNeedCheck, gjsNoJoin };
enum TRoomJoinSetting : std::uint8_t { rjsAllUsers, rjsNeedCheck, rjsNoJoin };

// How a new group or room message is brought to the user's attention.
enum TGroupMsgHintSetting : std::uint8_t { gmhsAutoOpen, gmhsPointOut, gmhsNoHint };
enum TRoomMsgHintSetting : std::uint8_t { rmhsAutoOpen, rmhsPointOut, rmhsNoHint };

// Who may add a user as a contact.
enum TJoinMeSetting : std::uint8_t {
    jmsAllowAll = 0,    // anyone, at once
    jmsNotAllow = 1,    // nobody
    jmsNeedConfirm = 2, // the user accepts each request
    jmsNeedAnswer = 3   // the requester answers the user's question
};

// Days since 1899-12-30; the fraction is the time of day. Before that day the fraction still
// counts forwards from midnight (-1.25 is 1899-12-29 06:00).
using TDateTime = double;
