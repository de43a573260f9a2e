// The contact requests: a user's own contact groups and contacts. Each acts on the sender's
// own list only, and adding another user among the sender's friends honours that user's join
// setting; being put on someone's blacklist is pushed to the user concerned.
#include "DirectoryStore.h"
#include "JoinStore.h"
#include "LoginReply.h"
#include "ServerState.h"
#include "Sessions.h"
#include "core/FieldLimits.h"
#include "core/Nodes.h"

#include "core/Types.h"

#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

// Codes of the contact requests, beside those of Server.h and Sessions.h.
constexpr qint32 ErrorBadParameter = 3;
constexpr qint32 ErrorNoSuchGroup = 20;   // the sender has no contact group of that id
constexpr qint32 ErrorNoSuchContact = 21; // the user is not among the sender's contacts
constexpr qint32 ErrorFixedGroup = 22;    // my contacts, strangers and the blacklist stay
// friendRefusal hands these two codes back directly and uses 0 for "allowed", and its callers test
// the result as a condition. Neither code may therefore ever become 0.
constexpr qint32 ErrorRefused = 23;       // the user lets nobody add him, or blocked the sender
constexpr qint32 ErrorNeedsConsent = 24;  // the user accepts or questions each request first

// The numbers of the three fixed groups carry meaning beyond their names: isFriendGroup takes
// every id above BlackList for a group of the user's own. A new fixed group, or other numbers
// here, means changing isFixedGroup and isFriendGroup as well.
constexpr qint32 MyContacts = 0;
constexpr qint32 Strangers = 1;
constexpr qint32 BlackList = 2;

bool isFixedGroup(qint32 groupId)
{
    // The id alone decides, without a look at the store, so 0, 1 and 2 count as fixed for every
    // user.
    return groupId == MyContacts || groupId == Strangers || groupId == BlackList;
}

// Friends are held in my contacts and in the user's own groups; strangers and blocked users
// are the holder's own business.
bool isFriendGroup(qint32 groupId)
{
    // Id 0 passes by the first test and id 3 or higher by the second; 1, 2 and negative ids fail
    // both. The second test holds only while BlackList is the highest fixed id.
    return groupId == MyContacts || groupId > BlackList;
}

SqlConnection &db()
{
    return ServerState::Store().Db();
}

// Answers with a bare code under the name of the request, which is how the client matches it. It
// returns void like the handlers, so they can write "return replyCode(...)" to answer and leave in
// one statement; leaving matters, because a handler that went on would act on values just found
// missing.
void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

// A missing node and one whose type has no width both give no value instead of 0. The difference
// matters, since 0 is the id of MyContacts: a request without a group id must be refused, not
// aimed at that group.
std::optional<qint32> intOf(const ServerRequest &request, const char16_t *name)
{
    const TBitNode *node = request.document.FindNode(name);
    if (!node || BitNodeWidth(node->NodeType()) == 0)
        return std::nullopt;
    return node->ReadInt32();
}

// Works like intOf but reads the node as 16 bits and widens the result, matching the Int16 nodes
// that addSettings writes for the same fields.
std::optional<qint32> shortOf(const ServerRequest &request, const char16_t *name)
{
    const TBitNode *node = request.document.FindNode(name);
    if (!node || BitNodeWidth(node->NodeType()) == 0)
        return std::nullopt;
    return node->ReadInt16();
}

// A typed name or remark as it is kept; none when the node is missing or no text.
std::optional<QString> textOf(const ServerRequest &request, const char16_t *name)
{
    const TBitNode *node = request.document.FindNode(name);
    if (!node || node->NodeType() != bntString)
        return std::nullopt;
    // Callers get the text in its kept form, so their tests for an empty or too long name apply to
    // what will be stored and sent back, not to the raw input.
    return KeptFieldText(node->ReadString());
}

// A text longer than its field takes refuses the request: it is never cut.
bool tooLong(const std::optional<QString> &text, TTextField field)
{
    // A missing text is not too long. Handlers that need the text test for that themselves, and
    // OnAddContact relies on this to let a request without a remark through.
    return text && FieldTooLong(field, *text);
}

// The four flags that groups and contacts have in common. All are of the same type, so a swapped
// pair compiles without complaint; the order here must agree with the braces in settingsOf, and
// calls of addSettings must keep its own parameter order.
struct Settings {
    qint32 hideWhenOnline, onlineWhenHide, remindMeWhenLogin, noMessage;
};

// All four settings or none: with three of them sent the result is empty, and the handler answers
// ErrorBadParameter before anything is stored. This spares the callers from merging half a set
// with stored values.
std::optional<Settings> settingsOf(const ServerRequest &request)
{
    const auto hide = shortOf(request, u"hidewhenonline");
    const auto online = shortOf(request, u"onlinewhenhide");
    const auto remind = shortOf(request, u"remindmewhenlogin");
    const auto noMessage = shortOf(request, u"nomessage");
    if (!hide || !online || !remind || !noMessage)
        return std::nullopt;
    return Settings{*hide, *online, *remind, *noMessage};
}

// Writes the settings under the same four names that settingsOf reads, for group replies and
// contact replies alike. A renamed field has to change in both places.
void addSettings(TBitNode *root, qint32 hide, qint32 online, qint32 remind, qint32 noMessage)
{
    Int16(root, QStringLiteral("hidewhenonline"), hide);
    Int16(root, QStringLiteral("onlinewhenhide"), online);
    Int16(root, QStringLiteral("remindmewhenlogin"), remind);
    Int16(root, QStringLiteral("nomessage"), noMessage);
}

// 0 when the owner may hold the other user among his friends, else the refusal.
qint32 friendRefusal(qint32 ownerId, const UserRecord &other)
{
    // The ids are turned round on purpose: this reads the other user's list to see where he keeps
    // the owner. The blacklist is tested before anything else, because a user who lets everybody
    // add him may still have blocked this one.
    const std::optional<ContactRow> reverse = DirectoryStore::Contact(db(), other.id, ownerId);
    if (reverse && reverse->groupId == BlackList)
        return ErrorRefused;
    if (other.joinSetting == jmsAllowAll)
        return 0;
    // Someone who holds the owner as a friend already has agreed to know him, and so has
    // one who accepted his request or whose question he answered.
    if (reverse && isFriendGroup(reverse->groupId))
        return 0;
    // Consent is asked for with the other user first, as the one who gave it, and the owner
    // second. It is the last way through, reached only when the join setting and the other user's
    // own list have not decided the matter.
    if (JoinStore::HasConsent(db(), other.id, ownerId))
        return 0;
    // Only here do the stricter settings part ways: jmsNotAllow gives 23, every other remaining
    // setting gives 24. A user with jmsNotAllow can still be added if he holds the owner in, say,
    // group 5 or has given consent, since both cases returned 0 above.
    return other.joinSetting == jmsNotAllow ? ErrorRefused : ErrorNeedsConsent;
}

// The contact record the client reads from the add-contact reply.
void addContactRecord(TBitNode *root, const ContactRow &row, const UserRecord &user)
{
    // The record is put together from three sources: the sender's row gives group, remark and
    // settings, the user record gives the profile, and the sessions give status and client type as
    // they are at the moment of the reply.
    const Sessions &sessions = Sessions::Instance();
    Int32(root, QStringLiteral("contactid"), user.id);
    Int32(root, QStringLiteral("contactgroupid"), row.groupId);
    String(root, QStringLiteral("remarkname"), row.contact.remarkName);
    addSettings(root, row.contact.hideWhenOnline, row.contact.onlineWhenHide,
                row.contact.remindMeWhenLogin, row.contact.noMessage);
    String(root, QStringLiteral("username"), user.loginName);
    Int16(root, QStringLiteral("usertype"), user.userType);
    AddFullProfile(root, user);
    String(root, QStringLiteral("facefile"), user.Text("facefile"));
    String(root, QStringLiteral("photofile"), user.Text("photofile"));
    UInt8(root, QStringLiteral("loginstatus"), sessions.StatusOf(user.id));
    UInt8(root, QStringLiteral("clienttype"), sessions.ClientTypeOf(user.id));
}

void OnAddContactGroup(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<QString> name = textOf(request, u"contactgroupname");
    if (!sender || !name || name->isEmpty())
        return replyCode(request, ErrorBadParameter);
    if (tooLong(name, TTextField::ContactGroupName))
        return replyCode(request, ErrorFieldTooLong);
    // The store chooses the new group's id, and the reply is filled from the row it returns. The
    // client thereby learns the id, settings, order value and creation time, none of which it
    // sent.
    const ContactGroupRow group =
        DirectoryStore::AddContactGroup(db(), sender->userId, *name, NowUTC());
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitNode *root = reply.Root();
    Int32(root, QStringLiteral("contactgroupid"), group.groupId);
    String(root, QStringLiteral("contactgroupname"), group.name);
    addSettings(root, group.hideWhenOnline, group.onlineWhenHide, group.remindMeWhenLogin,
                group.noMessage);
    Int16(root, QStringLiteral("ordervalue"), group.orderValue);
    Float64(root, QStringLiteral("createtime"), group.createTime);
    request.Reply(reply);
}

// The fixed groups are ruled out by id before the store is asked, so a request for group 1 gets
// ErrorFixedGroup whether or not such a row is found. The handler moves no contacts itself;
// whatever becomes of those in the group is up to RemoveContactGroup.
void OnRemoveContactGroup(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> groupId = intOf(request, u"contactgroupid");
    if (!sender || !groupId)
        return replyCode(request, ErrorBadParameter);
    if (isFixedGroup(*groupId))
        return replyCode(request, ErrorFixedGroup);
    if (!DirectoryStore::ContactGroup(db(), sender->userId, *groupId))
        return replyCode(request, ErrorNoSuchGroup);
    DirectoryStore::RemoveContactGroup(db(), sender->userId, *groupId);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactgroupid"), *groupId);
    request.Reply(reply);
}

void OnChangeContactGroupName(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> groupId = intOf(request, u"contactgroupid");
    const std::optional<QString> name = textOf(request, u"contactgroupname");
    if (!sender || !groupId || !name || name->isEmpty())
        return replyCode(request, ErrorBadParameter);
    if (tooLong(name, TTextField::ContactGroupName))
        return replyCode(request, ErrorFieldTooLong);
    // The lookup goes by the sender's id together with the group id, so an id that exists only in
    // another user's list counts as unknown.
    if (!DirectoryStore::ContactGroup(db(), sender->userId, *groupId))
        return replyCode(request, ErrorNoSuchGroup);
    DirectoryStore::RenameContactGroup(db(), sender->userId, *groupId, *name);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactgroupid"), *groupId);
    // The name goes back as textOf returned it, so the client shows the kept form even where that
    // differs from what was typed.
    String(reply.Root(), QStringLiteral("contactgroupname"), *name);
    request.Reply(reply);
}

void OnChangeContactGroupSetting(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> groupId = intOf(request, u"contactgroupid");
    const std::optional<Settings> settings = settingsOf(request);
    if (!sender || !groupId || !settings)
        return replyCode(request, ErrorBadParameter);
    // The whole row is read first and only its four settings are replaced, so the name and order
    // value go back to the store as they were read. The same lookup shows that the sender has the
    // group.
    std::optional<ContactGroupRow> group =
        DirectoryStore::ContactGroup(db(), sender->userId, *groupId);
    if (!group)
        return replyCode(request, ErrorNoSuchGroup);
    group->hideWhenOnline = settings->hideWhenOnline;
    group->onlineWhenHide = settings->onlineWhenHide;
    group->remindMeWhenLogin = settings->remindMeWhenLogin;
    group->noMessage = settings->noMessage;
    DirectoryStore::SetContactGroupSettings(db(), sender->userId, *group);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactgroupid"), *groupId);
    addSettings(reply.Root(), group->hideWhenOnline, group->onlineWhenHide,
                group->remindMeWhenLogin, group->noMessage);
    request.Reply(reply);
}

// Adding a contact who is already held succeeds without changing anything: the stored row is sent
// back, and the group and remark in the request are ignored. If he is in group 5 and the request
// says 0, the reply says 5. Only a new contact passes through the group lookup, the join check and
// the store.
void OnAddContact(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> groupId = intOf(request, u"contactgroupid");
    const std::optional<qint32> contactId = intOf(request, u"contactid");
    const std::optional<QString> remark = textOf(request, u"remarkname");
    if (!sender || !groupId || !contactId || *contactId == sender->userId)
        return replyCode(request, ErrorBadParameter);
    // A refusal names the user, so that the window that asked knows it is refused.
    const auto refuse = [&](qint32 code) {
        // The lambda reads contactId through its optional, so it has to stay below the check that
        // turned away a request without one. The earlier refusal uses replyCode for that reason.
        TBitDocument reply;
        InitReply(reply, request.document.Name(), code);
        Int32(reply.Root(), QStringLiteral("contactid"), *contactId);
        request.Reply(reply);
    };
    if (tooLong(remark, TTextField::RemarkName))
        return refuse(ErrorFieldTooLong);
    // The user record is needed even for a contact already held, because the reply carries his
    // profile. It is fetched before the row for that reason, and friendRefusal uses it too.
    const std::optional<UserRecord> other = ServerState::Store().FindUser(*contactId);
    if (!other)
        return refuse(ErrorNoSuchUser);
    std::optional<ContactRow> row = DirectoryStore::Contact(db(), sender->userId, *contactId);
    if (!row) {
        // A user already held keeps his place; a new one goes where asked, when allowed.
        const std::optional<ContactGroupRow> group =
            DirectoryStore::ContactGroup(db(), sender->userId, *groupId);
        // Even a fixed group must be found in the sender's list, because the new contact takes his
        // first settings from its row.
        if (!group)
            return refuse(ErrorNoSuchGroup);
        if (isFriendGroup(*groupId)) {
            // Reached for friend groups only: placing someone among the strangers or on the
            // blacklist asks nothing of him. Any result but 0 is the code to send back, so 24
            // tells the client that a request for consent must come first.
            if (const qint32 refusal = friendRefusal(sender->userId, *other))
                return refuse(refusal);
        }
        ContactRow added;
        added.groupId = *groupId;
        // The braces fill the record in the order of its fields: id, remark, then the four
        // settings. A missing remark is stored as an empty one, and the settings are copied from
        // the group, so the contact starts out behaving like the others there.
        added.contact = {*contactId,
                         remark.value_or(QString()),
                         group->hideWhenOnline,
                         group->onlineWhenHide,
                         group->remindMeWhenLogin,
                         group->noMessage};
        DirectoryStore::AddContact(db(), sender->userId, *groupId, added.contact);
        // From here on a new contact and one already held look the same, and the reply below
        // serves both without reading the row again.
        row = added;
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    addContactRecord(reply.Root(), *row, *other);
    request.Reply(reply);
}

void OnRemoveContact(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> contactId = intOf(request, u"contactid");
    if (!sender || !contactId)
        return replyCode(request, ErrorBadParameter);
    // Without a row of his own the sender gets no further, so this request cannot be used to
    // strike him from the list of somebody he does not hold.
    if (!DirectoryStore::Contact(db(), sender->userId, *contactId))
        return replyCode(request, ErrorNoSuchContact);
    DirectoryStore::RemoveContact(db(), sender->userId, *contactId);
    // The other side forgets the sender too, unless it keeps him blocked.
    if (shortOf(request, u"removeotherside").value_or(0) == 1) {
        // Only the value 1 leads here; a missing removeotherside counts as 0. The ids are turned
        // round to read the other user's list. A row in group 2 is left in place, because
        // friendRefusal depends on it to refuse the sender later.
        const std::optional<ContactRow> reverse =
            DirectoryStore::Contact(db(), *contactId, sender->userId);
        if (reverse && reverse->groupId != BlackList)
            DirectoryStore::RemoveContact(db(), *contactId, sender->userId);
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactid"), *contactId);
    request.Reply(reply);
}

void OnChangeContactRemarkName(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> contactId = intOf(request, u"contactid");
    const std::optional<QString> remark = textOf(request, u"remarkname");
    // The remark must be present but may be empty, which clears it. Group names differ: there an
    // empty text is refused.
    if (!sender || !contactId || !remark)
        return replyCode(request, ErrorBadParameter);
    if (tooLong(remark, TTextField::RemarkName))
        return replyCode(request, ErrorFieldTooLong);
    if (!DirectoryStore::Contact(db(), sender->userId, *contactId))
        return replyCode(request, ErrorNoSuchContact);
    DirectoryStore::SetContactRemark(db(), sender->userId, *contactId, *remark);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactid"), *contactId);
    String(reply.Root(), QStringLiteral("remarkname"), *remark);
    request.Reply(reply);
}

void OnMoveContact(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> contactId = intOf(request, u"contactid");
    const std::optional<qint32> groupId = intOf(request, u"contactgroupid");
    if (!sender || !contactId || !groupId)
        return replyCode(request, ErrorBadParameter);
    // The row is kept, not just tested for, because the group the contact is in now decides
    // whether the join check applies.
    const std::optional<ContactRow> row =
        DirectoryStore::Contact(db(), sender->userId, *contactId);
    if (!row)
        return replyCode(request, ErrorNoSuchContact);
    if (!DirectoryStore::ContactGroup(db(), sender->userId, *groupId))
        return replyCode(request, ErrorNoSuchGroup);
    // A stranger or a blocked user becomes a friend only as an addition would.
    if (isFriendGroup(*groupId) && !isFriendGroup(row->groupId)) {
        // Only a step into the friend groups from outside is checked. Moving from 1 to 5 or from 2
        // to 0 asks friendRefusal; moving from 0 to 5 does not, nor does moving from 5 to 1.
        // Without this, a user could be added as a stranger, which needs no leave, and then moved
        // among the friends.
        const std::optional<UserRecord> other = ServerState::Store().FindUser(*contactId);
        if (!other)
            return replyCode(request, ErrorNoSuchUser);
        if (const qint32 refusal = friendRefusal(sender->userId, *other))
            return replyCode(request, refusal);
    }
    DirectoryStore::MoveContact(db(), sender->userId, *contactId, *groupId);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactid"), *contactId);
    Int32(reply.Root(), QStringLiteral("contactgroupid"), *groupId);
    request.Reply(reply);
}

void OnMoveToBlackList(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> contactId = intOf(request, u"contactid");
    if (!sender || !contactId || *contactId == sender->userId)
        return replyCode(request, ErrorBadParameter);
    // The user is looked up because he need not be a contact yet: anyone with an account can be
    // blocked, but an unknown id must not leave a row behind.
    if (!ServerState::Store().FindUser(*contactId))
        return replyCode(request, ErrorNoSuchUser);
    if (DirectoryStore::Contact(db(), sender->userId, *contactId)) {
        // A contact already held is moved rather than added a second time, so he leaves his old
        // group and isFriendGroup no longer counts him as a friend of the sender.
        DirectoryStore::MoveContact(db(), sender->userId, *contactId, BlackList);
    } else {
        ContactRecord blocked;
        // Only the id is set; the remark and the settings keep whatever a fresh ContactRecord
        // holds. Unlike OnAddContact, nothing is copied from the group.
        blocked.contactId = *contactId;
        DirectoryStore::AddContact(db(), sender->userId, BlackList, blocked);
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactid"), *contactId);
    request.Reply(reply);

    // The blocked user learns it, so that his client stops sending to the sender.
    if (const std::optional<Session> blocked = Sessions::Instance().OfUser(*contactId)) {
        // Reached only when the blocked user has a session; if he has none, nothing is queued here
        // for later. The row stored above does not depend on the push, and friendRefusal reads
        // that row when he next tries to add the sender.
        TBitDocument push;
        push.SetName(QStringLiteral("Server:MoveToBlackList"));
        // The push names the sender, not the contact: the receiver needs to know who blocked him,
        // and his own id would tell him nothing.
        Int32(push.Root(), QStringLiteral("userid"), sender->userId);
        request.server.Push(blocked->connectionId, push);
    }
}

void OnChangeContactSetting(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<qint32> contactId = intOf(request, u"contactid");
    const std::optional<Settings> settings = settingsOf(request);
    if (!sender || !contactId || !settings)
        return replyCode(request, ErrorBadParameter);
    if (!DirectoryStore::Contact(db(), sender->userId, *contactId))
        return replyCode(request, ErrorNoSuchContact);
    // The braces follow the field order of ContactRecord, so the empty string stands in the place
    // of the remark. It is a filler and not a new value: the request changes settings only, and
    // the reply therefore leaves the remark out.
    const ContactRecord changed{*contactId,
                                QString(),
                                settings->hideWhenOnline,
                                settings->onlineWhenHide,
                                settings->remindMeWhenLogin,
                                settings->noMessage};
    DirectoryStore::SetContactSettings(db(), sender->userId, changed);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("contactid"), *contactId);
    addSettings(reply.Root(), changed.hideWhenOnline, changed.onlineWhenHide,
                changed.remindMeWhenLogin, changed.noMessage);
    request.Reply(reply);
}

// Contact requests belong to a signed-in main connection.
RequestHandler mainOnly(void (*handler)(ServerRequest &))
{
    // The kind of connection is tested before the handler runs, so a request on any other kind is
    // answered without its fields being read. The handlers still test SenderOf themselves, as they
    // need the user id. The lambda copies the function pointer, so the returned handler does not
    // depend on the parameter after mainOnly returns.
    return [handler](ServerRequest &request) {
        if (request.connection->Kind() != ConnectionKind::Main)
            return replyCode(request, ErrorNotSignedIn);
        handler(request);
    };
}

// These objects do their work in their constructors, while the program's static data is set up,
// and nothing here refers to them afterwards. A new handler needs its own entry, wrapped in
// mainOnly, or its connection kind goes unchecked. In a static library the linker may drop an
// object file that nothing refers to, and the registrations with it.
const HandlerRegistration addGroup("Contacts.AddContactGroup", mainOnly(OnAddContactGroup));
const HandlerRegistration removeGroup("Contacts.RemoveContactGroup",
                                      mainOnly(OnRemoveContactGroup));
const HandlerRegistration renameGroup("Contacts.ChangeContactGroupName",
                                      mainOnly(OnChangeContactGroupName));
const HandlerRegistration setGroup("Contacts.ChangeContactGroupSetting",
                                   mainOnly(OnChangeContactGroupSetting));
const HandlerRegistration add("Contacts.AddContact", mainOnly(OnAddContact));
const HandlerRegistration removeContact("Contacts.RemoveContact", mainOnly(OnRemoveContact));
const HandlerRegistration remark("Contacts.ChangeContactRemarkName",
                                 mainOnly(OnChangeContactRemarkName));
const HandlerRegistration moveContact("Contacts.MoveContact", mainOnly(OnMoveContact));
const HandlerRegistration block("Contacts.MoveToBlackList", mainOnly(OnMoveToBlackList));
const HandlerRegistration setContact("Contacts.ChangeContactSetting",
                                     mainOnly(OnChangeContactSetting));

} // namespace

} // namespace tolvaserver
