// The department requests: the users of one department, a department as it stands now, and
// the departments changed since a client last checked. The test hooks stand in for the
// organisation's administrators, whose changes the clients learn through that check.
#include "DirectoryStore.h"
#include "LoginReply.h"
#include "ServerState.h"
#include "Sessions.h"
#include "core/Nodes.h"

#include <map>
#include <optional>
#include <set>

namespace tolvaserver {

using namespace Nodes;

namespace {

// These codes travel in the reply where 0 means success, and a handler that sends one of them has
// changed nothing.
constexpr qint32 ErrorBadParameter = 3;
constexpr qint32 ErrorNoSuchDepartment = 30;
constexpr qint32 ErrorDepartmentInUse = 31; // it has sub-departments, or its id is taken

// Looked up on each call, so the store is first touched when a request is handled and not while
// the registrations at the end of the file are being constructed.
SqlConnection &db()
{
    return ServerState::Store().Db();
}

// Answers with a code and no further data. It echoes the request's document name, as the full
// replies do. Because it returns void, handlers can write `return replyCode(...)` to answer and
// leave in one statement.
void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

// Gives nullopt when the node is missing or its type has no width, which the handlers turn into
// ErrorBadParameter. Zero and negative numbers come back as ordinary values, so a handler that
// can't accept them has to test for them itself.
std::optional<qint64> idOf(const ServerRequest &request, const char16_t *name)
{
    const TBitNode *node = request.document.FindNode(name);
    if (!node || BitNodeWidth(node->NodeType()) == 0)
        return std::nullopt;
    // The read has to match the stored width: the two 64-bit types are read as 64 bits, and the
    // remaining types with a width go through the 32-bit read.
    return node->NodeType() == bntInt64 || node->NodeType() == bntUInt64 ? node->ReadInt64()
                                                                         : node->ReadInt32();
}

// The users whose own department is this one, in the organisation's order.
void addUsersOf(TBitNode *root, qint64 departId)
{
    TBitNode *rows = Directory(root, QStringLiteral("departmentusers"));
    for (const UserRecord &user : ServerState::Store().Users()) {
        if (user.departId == departId)
            AddDepartmentUserRow(rows, user);
    }
}

// The users of the department and of every department below it.
qint32 usersBelow(qint64 departId)
{
    // A map from each department to its parent, built once, lets the loop below climb from a
    // user's department without a query per step.
    std::map<qint64, qint64> parentOf;
    for (const DepartmentRecord &department : ServerState::Store().Departments())
        parentOf[department.id] = department.parentId;
    qint32 count = 0;
    for (const UserRecord &user : ServerState::Store().Users()) {
        std::set<qint64> seen;
        // Climbs from the user's own department towards the top and counts the user on meeting
        // departId. With 5 under 2 under 1, a user in 5 is counted for 5, 2 and 1. The climb ends
        // at an id that is not a department, such as parent 0 of a top-level one. The seen set
        // ends it too if the parents form a loop. Testing contains first also keeps parentOf[id]
        // from inserting a new entry.
        for (qint64 id = user.departId; parentOf.contains(id) && seen.insert(id).second;
             id = parentOf[id]) {
            if (id == departId) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Lists only the users directly in the department. The department is looked up first, so an
// existing one without users gives code 0 and an empty list, while an unknown id gives
// ErrorNoSuchDepartment.
void OnGetDepartUsers(ServerRequest &request)
{
    const std::optional<qint64> departId = idOf(request, u"departid");
    if (!departId)
        return replyCode(request, ErrorBadParameter);
    if (!DirectoryStore::Department(db(), *departId))
        return replyCode(request, ErrorNoSuchDepartment);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("departid"), qint32(*departId));
    addUsersOf(reply.Root(), *departId);
    // The size is taken after the rows are added; the second argument becomes true only above
    // 65536.
    request.Reply(reply, reply.Size() > 64 * 1024);
}

// Sends the department's current name and parent along with its direct users. ChildUserCount
// covers the whole subtree, including the department itself, so it can exceed the number of rows:
// 3 users here and 4 in a sub-department give 3 rows and a count of 7.
void OnGetDepartUsersByVersion(ServerRequest &request)
{
    const std::optional<qint64> departId = idOf(request, u"departid");
    if (!departId)
        return replyCode(request, ErrorBadParameter);
    const std::optional<DepartmentRecord> department = DirectoryStore::Department(db(), *departId);
    if (!department)
        return replyCode(request, ErrorNoSuchDepartment);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitNode *root = reply.Root();
    Int32(root, QStringLiteral("departid"), qint32(department->id));
    String(root, QStringLiteral("departname"), department->name);
    Int32(root, QStringLiteral("parentdepartid"), qint32(department->parentId));
    Int32(root, QStringLiteral("ChildUserCount"), usersBelow(department->id));
    addUsersOf(root, department->id);
    request.Reply(reply, reply.Size() > 64 * 1024);
}

void OnGetLastDepartVersion(ServerRequest &request)
{
    const TBitNode *since = request.document.FindNode(u"LastCheckTime");
    // The time must arrive as a Float64 node; an integer node is refused, not converted.
    if (!since || since->NodeType() != bntFloat64)
        return replyCode(request, ErrorBadParameter);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    // The entries come from the change log, not from the departments table, so a department that
    // no longer exists is still reported. When nothing has changed, the reply has code 0 and no
    // "depart" nodes.
    for (const DirectoryStore::ChangeEntry &change :
         DirectoryStore::ChangesSince(db(), since->ReadFloat64())) {
        const auto entry = [&](DepartChange AMode) {
            TBitNode *node = Directory(reply.Root(), QStringLiteral("depart"));
            Int32(node, QStringLiteral("DepartID"), qint32(change.departId));
            UInt8(node, QStringLiteral("MODE"), quint8(AMode));
        };
        // A move is stored as one change but sent as two entries for the same id, Removed before
        // Added. Reversing them would leave a client that applies them in order without the
        // department.
        if (DepartChange(change.mode) == DepartChange::Moved) {
            entry(DepartChange::Removed);
            entry(DepartChange::Added);
        } else {
            entry(DepartChange(change.mode));
        }
    }
    request.Reply(reply);
}

// ---- Test hooks: the administrators' changes ----

void OnTestAddDepartment(ServerRequest &request)
{
    const std::optional<qint64> departId = idOf(request, u"departid");
    const std::optional<qint64> parentId = idOf(request, u"parentdepartid");
    const QString name = request.document.GetString(u"departname").trimmed();
    // Id 0 is refused for the department itself because 0 as a parent means top level. The name is
    // tested after trimming, so one made only of spaces counts as empty.
    if (!departId || *departId <= 0 || !parentId || name.isEmpty())
        return replyCode(request, ErrorBadParameter);
    if (DirectoryStore::Department(db(), *departId))
        return replyCode(request, ErrorDepartmentInUse);
    if (*parentId != 0 && !DirectoryStore::Department(db(), *parentId))
        return replyCode(request, ErrorNoSuchDepartment);
    DirectoryStore::AddDepartment(db(), *departId, name, *parentId);
    DirectoryStore::RecordChange(db(), *departId, DepartChange::Added, NowUTC());
    replyCode(request, 0);
}

void OnTestRenameDepartment(ServerRequest &request)
{
    const std::optional<qint64> departId = idOf(request, u"departid");
    const QString name = request.document.GetString(u"departname").trimmed();
    if (!departId || name.isEmpty())
        return replyCode(request, ErrorBadParameter);
    if (!DirectoryStore::Department(db(), *departId))
        return replyCode(request, ErrorNoSuchDepartment);
    DirectoryStore::RenameDepartment(db(), *departId, name);
    DirectoryStore::RecordChange(db(), *departId, DepartChange::Renamed, NowUTC());
    replyCode(request, 0);
}

// The department's users join its parent department.
void OnTestRemoveDepartment(ServerRequest &request)
{
    const std::optional<qint64> departId = idOf(request, u"departid");
    if (!departId)
        return replyCode(request, ErrorBadParameter);
    const std::optional<DepartmentRecord> department = DirectoryStore::Department(db(), *departId);
    // The users need an existing department to move to, so a top-level department, whose parent is
    // 0, is answered with ErrorNoSuchDepartment unless a department 0 exists.
    if (!department || !DirectoryStore::Department(db(), department->parentId))
        return replyCode(request, ErrorNoSuchDepartment);
    // RemoveDepartment doesn't touch sub-departments, so without this test their parent id would
    // point at a deleted row.
    if (DirectoryStore::HasSubDepartments(db(), *departId))
        return replyCode(request, ErrorDepartmentInUse);
    DirectoryStore::RemoveDepartment(db(), *departId, department->parentId);
    const double now = NowUTC();
    // Both changes carry the same time, so a client's last check can't fall between them and it
    // learns of both or neither. Removed is recorded first and is therefore reported first.
    DirectoryStore::RecordChange(db(), *departId, DepartChange::Removed, now);
    DirectoryStore::RecordChange(db(), department->parentId, DepartChange::UsersJoined, now);
    replyCode(request, 0);
}

// A department without sub-departments moves, with its users, under another department.
void OnTestMoveDepartment(ServerRequest &request)
{
    const std::optional<qint64> departId = idOf(request, u"departid");
    const std::optional<qint64> parentId = idOf(request, u"parentdepartid");
    if (!departId || !parentId || *departId == *parentId)
        return replyCode(request, ErrorBadParameter);
    if (!DirectoryStore::Department(db(), *departId)
        || !DirectoryStore::Department(db(), *parentId))
        return replyCode(request, ErrorNoSuchDepartment);
    // With no sub-departments, the new parent can't lie below the department being moved, and the
    // earlier test rules out the department itself. Together they keep the move from closing a
    // loop in the tree.
    if (DirectoryStore::HasSubDepartments(db(), *departId))
        return replyCode(request, ErrorDepartmentInUse);
    DirectoryStore::MoveDepartment(db(), *departId, *parentId);
    DirectoryStore::RecordChange(db(), *departId, DepartChange::Moved, NowUTC());
    replyCode(request, 0);
}

// Wraps a handler so that requests on other kinds of connection get ErrorNotSignedIn and never
// reach it. The function pointer is captured by value, so the returned handler stays valid after
// this call ends.
RequestHandler mainOnly(void (*handler)(ServerRequest &))
{
    return [handler](ServerRequest &request) {
        if (request.connection->Kind() != ConnectionKind::Main)
            return replyCode(request, ErrorNotSignedIn);
        handler(request);
    };
}

// Nothing else in the file uses these objects; they exist for what their constructors do during
// static initialisation. The directory requests go through mainOnly, while the test hooks are
// registered under HandlerScope::TestHooks.
const HandlerRegistration users("Departs.GetDepartUsers", mainOnly(OnGetDepartUsers));
const HandlerRegistration byVersion("Departs.GetDepartUsersByVersion",
                                    mainOnly(OnGetDepartUsersByVersion));
const HandlerRegistration lastVersion("Departs.GetLastDepartVersion",
                                      mainOnly(OnGetLastDepartVersion));
const HandlerRegistration addDepartment("Test.AddDepartment", OnTestAddDepartment,
                                        HandlerScope::TestHooks);
const HandlerRegistration renameDepartment("Test.RenameDepartment", OnTestRenameDepartment,
                                           HandlerScope::TestHooks);
const HandlerRegistration removeDepartment("Test.RemoveDepartment", OnTestRemoveDepartment,
                                           HandlerScope::TestHooks);
const HandlerRegistration moveDepartment("Test.MoveDepartment", OnTestMoveDepartment,
                                         HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
