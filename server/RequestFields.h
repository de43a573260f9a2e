// Reading a request's fields for the handlers of the search, address-list and SMS requests:
// a missing or mistyped field refuses the request with one code, and nothing is changed.
#pragma once

#include "Server.h"
#include "Sessions.h"

#include "core/BitDocument.h"

#include <QString>

namespace tolvaserver {

// Codes shared by these requests, beside those of Server.h and Sessions.h.
constexpr qint32 ErrorBadField = 3;

// Thrown by a check: the request is answered with the code and changes nothing.
struct Refusal {
    qint32 code;
};

inline void ReplyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document, code);
    request.Reply(reply);
}

// Runs the handler's body; a refusal becomes the reply.
template <typename Body> void Refusable(ServerRequest &request, Body body)
{
    try {
        body();
    } catch (const Refusal &refusal) {
        ReplyCode(request, refusal.code);
    }
}

inline const TBitNode *NeedNode(const ServerRequest &request, QStringView name)
{
    const TBitNode *node = request.document.FindNode(name);
    if (!node)
        throw Refusal{ErrorBadField};
    return node;
}

inline qint32 NeedInt(const ServerRequest &request, QStringView name)
{
    const TBitNode *node = NeedNode(request, name);
    if (BitNodeWidth(node->NodeType()) == 0)
        throw Refusal{ErrorBadField};
    return node->ReadInt32();
}

inline qint16 NeedShort(const ServerRequest &request, QStringView name)
{
    const TBitNode *node = NeedNode(request, name);
    if (BitNodeWidth(node->NodeType()) == 0)
        throw Refusal{ErrorBadField};
    return node->ReadInt16();
}

// A text as the server keeps it: trimmed and cut.
inline QString NeedText(const ServerRequest &request, QStringView name, int maxLength)
{
    const TBitNode *node = NeedNode(request, name);
    if (node->NodeType() != bntString)
        throw Refusal{ErrorBadField};
    return node->ReadString().trimmed().left(maxLength);
}

inline void Require(bool condition, qint32 code)
{
    if (!condition)
        throw Refusal{code};
}

// A trimmed text that must fit: a longer one is refused rather than cut, so that a client
// which forgot to cut is caught.
inline QString NeedFittingText(const ServerRequest &request, QStringView name, int maxLength)
{
    const QString text = NeedText(request, name, maxLength + 1);
    Require(text.size() <= maxLength, ErrorBadField);
    return text;
}

// The signed-in sender of the request.
inline Session NeedSender(const ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    Require(sender.has_value(), ErrorNotSignedIn);
    return *sender;
}

} // namespace tolvaserver
