// Requests to become a contact or join a group, and their answers, that the server pushes.
// They go into the message box, which the messaging layer keeps; the session hands the box
// over through this interface, so the directory needs no messaging header.
#pragma once

#include <QString>

struct TJoinNote {
    enum TKind { jnJoinRequest, jnJoinResponse, jnJoinGroupRequest, jnJoinGroupResponse };
    TKind Kind = jnJoinRequest;
    qint32 GroupId = 0;
    QString Content;
    bool Agree = false;
    qint32 Sender = 0;
};

class TJoinNoteSink {
public:
    virtual ~TJoinNoteSink() = default;
    // Puts the note in front of the box's items, announced to the windows.
    virtual void AddJoinNote(const TJoinNote &ANote) = 0;
    // Takes a user's request to join the group out of the box: it is answered.
    virtual void RemoveJoinGroupRequest(qint32 AGroupId, qint32 AUserId) = 0;
};
