/*
 * Keeps the client's in-memory tree of departments and their users in step with the server. The
 * sign-in reply builds the whole tree; after that, requests go out and their replies, bound by
 * name, arrive in handlers that read the rows first and then change the tree under the manager's
 * guard. Users loaded by such replies are also written to the local store. The version check
 * periodically asks what has changed and turns each entry of the answer into a new fetch or a
 * removal. Department counts are derived from the users below, so code that adds, removes or
 * changes users needs UpdateOnlineCount afterwards to bring them up to date.
 */
#include "directory/Departments.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Request.h"
#include "directory/DirectoryNotices.h"
#include "directory/DirectoryStore.h"
#include "directory/RowReader.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

const TLogScope DepartmentLog{"Client.Departments", "TDepartmentManager", "TDepartmentManager"};
const TLogScope VersionCheckLog{"Client.Departments", "TDepartVersionCheck",
                                "TDepartVersionCheck"};

// Sends a command that carries a single integer and does not wait for it; the answer comes back
// through a binding named after the command with "[ACK]" added. GlobalClient is dereferenced
// unchecked, so callers test it first.
void SendRequest(const char *AName, const char *AIdNode, qint32 AId)
{
    TBitDocument doc;
    doc.SetName(QLatin1String(AName));
    TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), QLatin1String(AIdNode))->SetValue(AId);
    GlobalClient->SendMainCmdData(doc).Background();
}

// The reply's root when its "errorcode" is 0; nullptr otherwise.
const TBitNode *SucceededReply(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    if (!doc)
        throw Exception(QStringLiteral("A reply without its document"));
    // A non-zero code is an ordinary outcome: the handlers return on nullptr and leave the tree as
    // it is. Only a reply with no document at all counts as an exception.
    return TRowReader(doc->Root()).Int32(u"errorcode") == 0 ? doc->Root() : nullptr;
}

// Hidden users count as not online, the same as offline ones, so the department totals do not give
// them away.
bool CountsOnline(const TOtherUser &AUser)
{
    return AUser.LoginStatus() != lsOffline && AUser.LoginStatus() != lsHide;
}

// Visits the nodes depth first in list order, a node before the nodes below it, and returns
// the first for which AVisit is true. Iterative, so that no depth of tree exhausts the stack.
template <typename F> TDepartNode *WalkTree(const TDepartNodeList *ATop, F AVisit)
{
    // Each entry pairs a list with the index of its next node. The stack holds plain pointers to
    // lists inside the tree, so AVisit must not remove nodes: a list destroyed during the walk
    // would leave its entry dangling.
    std::vector<std::pair<const TDepartNodeList *, int>> stack{{ATop, 0}};
    while (!stack.empty()) {
        const TDepartNodeList *list = stack.back().first;
        // The index moves on before any descent, so when the lists below are used up and popped,
        // the walk resumes at the next sibling and does not visit the same node again.
        const int index = stack.back().second++;
        if (index >= list->Count()) {
            stack.pop_back();
            continue;
        }
        TDepartNode *node = list->Items(index);
        if (AVisit(node))
            return node;
        if (node->ChildNodes()->Count() > 0)
            stack.emplace_back(node->ChildNodes(), 0);
    }
    return nullptr;
}

// Texts that many users hold alike (names, department names): each is kept once and shared
// by all who hold it, so that a large organisation's users cost no copy of each.
class TTextPool {
public:
    // Returns the string already in the set when an equal one is there. QString shares its
    // characters between copies, so a thousand users with the same department name hold one
    // buffer, which outlives the pool for as long as any of them refers to it.
    QString Share(const QString &AText)
    {
        if (AText.isEmpty())
            return AText;
        const auto found = FTexts.constFind(AText);
        return found != FTexts.constEnd() ? *found : *FTexts.insert(AText);
    }

private:
    QSet<QString> FTexts;
};

// A user row of the sign-in reply or of a user reply ("$13" is not read).
std::shared_ptr<TDepartNode> ReadUserRow(const TBitNode *ARow, TTextPool *APool = nullptr)
{
    const TRowReader row(ARow);
    // Only the nickname, actual name and department name go through the pool, being the texts that
    // repeat between users. Without a pool, as for the replies to single requests, each text is
    // used as read.
    const auto shared = [APool](const QString &AText) {
        return APool ? APool->Share(AText) : AText;
    };
    auto user = std::make_shared<TDepartNode>();
    user->SetNodeType(DepartNodeUser);
    user->SetUserId(row.Int32(u"$1"));
    user->SetUserName(row.Text(u"$2"));
    user->SetUserType(row.Int16(u"$3"));
    user->SetNickName(shared(row.Text(u"$4")));
    user->SetSignature(row.Text(u"$4.1"));
    user->SetActualName(shared(row.Text(u"$5")));
    user->SetSex(row.Sex(u"$6"));
    user->SetTelephone(row.Text(u"$6.1"));
    user->SetTelephone_Short(row.Text(u"$6.2"));
    user->SetTelephone2(row.Text(u"$6.3"));
    user->SetTelephone2_Short(row.Text(u"$6.4"));
    user->SetMobile(row.Text(u"$6.5"));
    user->SetMobile_Short(row.Text(u"$6.6"));
    user->SetMobile2(row.Text(u"$6.7"));
    user->SetMobile2_Short(row.Text(u"$6.8"));
    user->SetDepartId(row.Int32(u"$7"));
    user->SetDepartName(shared(row.Text(u"$8")));
    user->SetFaceFile(row.Text(u"$9"));
    user->SetPhotoFile(row.Text(u"$10"));
    user->SetLoginStatus(row.LoginStatus(u"$11"));
    user->SetClientType(row.Byte(u"$11.1"));
    user->SetUserPosition(row.Int32(u"$12"));
    user->SetModifyTime(row.Float64(u"$14"));
    return user;
}

// Every row is read before the tree changes: a reply with a bad row changes nothing.
std::vector<std::shared_ptr<TDepartNode>> ReadUserRows(const TBitNode *ARows)
{
    std::vector<std::shared_ptr<TDepartNode>> users;
    users.reserve(size_t(ARows->ChildNodes()->Count()));
    for (const TBitNode *row : *ARows->ChildNodes())
        users.push_back(ReadUserRow(row));
    return users;
}

// The face of a new node: a node without a face file has nothing to load.
void PrepareFace(TDepartNode &AUser)
{
    // Callers queue missing files before this step, and a node with no face file name is left
    // without a rebuild.
    if (!AUser.FaceFile().isEmpty())
        AUser.RebuildFaceImage();
}

// Adds or updates the user's row in the local store, depending on whether the id is already there.
// Without a client or a store it does nothing, and a failed write is only logged, so a cache
// problem never stops the tree from being updated.
void WriteToCache(const TDepartNode &AUser)
{
    TDirectoryStore *database = GlobalClient ? GlobalClient->DirectoryStore() : nullptr;
    if (!database)
        return;
    const bool known = database->DepartUserExists(AUser.UserId());
    // The member pointer lets both cases share one argument list. It works only while
    // ModifyDepartUser and AddDepartUser have identical signatures, so a new column has to go into
    // both and into the call below.
    auto write = known ? &TDirectoryStore::ModifyDepartUser : &TDirectoryStore::AddDepartUser;
    // A cache entry not written is fetched from the server again.
    const bool written = (database->*write)(
        AUser.UserId(), AUser.UserName(), AUser.UserType(), AUser.NickName(), AUser.Signature(),
        AUser.ActualName(), AUser.Sex(), AUser.Telephone(), AUser.Telephone_Short(),
        AUser.Telephone2(), AUser.Telephone2_Short(), AUser.Mobile(), AUser.Mobile_Short(),
        AUser.Mobile2(), AUser.Mobile2_Short(), AUser.DepartId(), AUser.DepartName(),
        AUser.FaceFile(), AUser.PhotoFile(), AUser.LoginStatus(), AUser.UserPosition(),
        AUser.ModifyTime());
    if (!written)
        DepartmentLog.LogText(
            QStringLiteral("the cache keeps no row of user %1").arg(AUser.UserId()),
            "WriteToCache");
}

} // namespace

// ---- Nodes -----------------------------------------------------------------------------------

TDepartNode::TDepartNode() : FChildNodes(std::make_unique<TDepartNodeList>())
{
    // Set for every node, departments included; what tells a department from a user is the node
    // type, which whoever creates the node sets next.
    FOtherUserType = outDepartUser;
}

TDepartNode::~TDepartNode() = default;

void TDepartNodeList::Delete(int AIndex)
{
    Remove(Items(AIndex));
}

// ---- Life cycle ------------------------------------------------------------------------------

TDepartmentManager::TDepartmentManager() : FChildNodes(std::make_unique<TDepartNodeList>())
{
    InstallBindingEvents();
}

TDepartmentManager::~TDepartmentManager()
{
    // Drops the bindings, which were made with this object's address, before the members their
    // handlers work on are destroyed.
    UnInstallBindingEvents();
}

// Ties each reply name to its handler. The returned bindings are kept in fields because resetting
// them is how UnInstallBindingEvents ends them.
void TDepartmentManager::InstallBindingEvents()
{
    FOnGetDepartUsersAck = DepartmentLog.Bind(this, QStringLiteral("Departs.GetDepartUsers[ACK]"),
                                              &TDepartmentManager::OnGetDepartUsersAckExecute);
    FOnGetDepartUsersByVersionAck =
        DepartmentLog.Bind(this, QStringLiteral("Departs.GetDepartUsersByVersion[ACK]"),
                           &TDepartmentManager::OnGetDepartUsersByVersionAckExecute);
}

void TDepartmentManager::UnInstallBindingEvents()
{
    FOnGetDepartUsersAck.reset();
    FOnGetDepartUsersByVersionAck.reset();
}

// Replaces the whole tree from the sign-in reply in steps that build on each other: stage the
// department rows, place them from the top level down, index them by id, hang the users below
// them, then sum the counts. The old tree is cleared first, so a reply without "departments"
// leaves it empty. Nothing is written to the local store here, unlike in TakeInUser.
void TDepartmentManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    DepartmentLog.Guard("InitWhenLoginSuccess", [&] {
        auto guard = Guard();
        FChildNodes->Clear();
        const TRowReader reply(ADoc->Root());
        const TBitNode *departments = reply.Find(u"departments");
        if (!departments)
            return;

        // The rows are staged because a child may come before its parent in the reply; placing can
        // start only when all of them are known.
        std::vector<TDepartmentItem> stage;
        stage.reserve(size_t(departments->ChildNodes()->Count()));
        for (const TBitNode *departmentRow : *departments->ChildNodes()) {
            const TRowReader row(departmentRow);
            TDepartmentItem item;
            item.DepartId = row.Int64(u"$1");
            item.DepartName = row.Text(u"$2");
            item.ParentDepartId = row.Int64(u"$3");
            // The counts are optional in a row; when one is missing, the item keeps its default.
            if (const TBitNode *node = row.Find(u"onlinecount"))
                item.OnlineCount = node->ReadInt32();
            if (const TBitNode *node = row.Find(u"childusercount"))
                item.ChildUserCount = node->ReadInt32();
            stage.push_back(std::move(item));
        }

        // Top down from the top level: each placed department takes, in reply order, the
        // rows naming it as parent; rows whose parent is never placed stay out.
        QHash<qint64, std::vector<size_t>> byParent;
        // Groups row positions by parent. For rows (id 1, parent 0), (id 2, parent 1), (id 3,
        // parent 0) this gives 0 → [0, 2] and 1 → [1], so each placement takes its children with
        // one lookup and no scan of all rows.
        for (size_t i = 0; i < stage.size(); ++i)
            byParent[stage[i].ParentDepartId].push_back(i);
        // Creates the nodes for every row under one parent and returns them so that their own
        // children can be placed next. An id with no rows left gives an empty result, which is how
        // the loop below runs out.
        auto place = [&](qint64 AParentId, TDepartNodeList *AList) {
            std::vector<TDepartNode *> placed;
            const auto found = byParent.find(AParentId);
            if (found == byParent.end())
                return placed;
            const std::vector<size_t> rows = std::move(found.value());
            // Each group is used once. That ends the loop even for odd data: a department that
            // repeats an id already served, or names itself as an ancestor, finds no rows left and
            // gets no children.
            byParent.erase(found);
            for (const size_t i : rows) {
                auto node = std::make_shared<TDepartNode>();
                node->SetNodeType(DepartNodeDepartment);
                node->SetNodeId(stage[i].DepartId);
                node->SetNodeName(stage[i].DepartName);
                node->SetParentNodeId(stage[i].ParentDepartId);
                node->SetOnlineCount(stage[i].OnlineCount);
                node->SetChildUserCount(stage[i].ChildUserCount);
                AList->Add(node);
                placed.push_back(node.get());
            }
            return placed;
        };
        // Used as a stack, with each batch reversed so that the first node is popped first. With
        // the rows above, pending starts as [3, 1]; 1 is popped and its child 2 pushed, giving [3,
        // 2], so 2 is handled before 3. This is the order WalkTree uses, so when an id occurs
        // twice, the children go to a node that comes early in that order.
        std::vector<TDepartNode *> pending = place(0, FChildNodes.get());
        std::reverse(pending.begin(), pending.end());
        while (!pending.empty()) {
            TDepartNode *parent = pending.back();
            pending.pop_back();
            std::vector<TDepartNode *> children = place(parent->NodeId(), parent->ChildNodes());
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }

        // Where each department id stands, as FindDepartNode would find it.
        QHash<qint64, TDepartNode *> departmentOf;
        // Has to run before the users are added: the tree holds only departments at this point, so
        // the visitor needs no type check. When an id occurs twice the first node wins. The index
        // saves a walk of the tree for each user row.
        WalkTree(FChildNodes.get(), [&departmentOf](TDepartNode *node) {
            if (!departmentOf.contains(node->NodeId()))
                departmentOf.insert(node->NodeId(), node);
            return false;
        });
        if (const TBitNode *users = reply.Find(u"departmentuserids")) {
            TTextPool texts;
            // Puts the department names in the pool first, so that a user's department name shares
            // the text already held for the department itself.
            for (const TDepartmentItem &item : stage)
                texts.Share(item.DepartName);
            for (const TBitNode *userRow : *users->ChildNodes()) {
                std::shared_ptr<TDepartNode> user = ReadUserRow(userRow, &texts);
                // An id with no department in the tree gives nullptr, and that user is dropped.
                TDepartNode *department = departmentOf.value(user->DepartId());
                if (!department)
                    continue;
                QueueMissingFiles(*user);
                department->ChildNodes()->Add(user);
                PrepareFace(*user);
            }
        }
        // Replaces the server's counts with sums of the users just added, for departments that
        // have child nodes.
        UpdateOnlineCount();
    });
}

// Keeps the tree but marks every user offline; id 0 addresses all of them. The counts are summed
// last because changing a status does not touch them.
void TDepartmentManager::UpdateDataWhenLogout()
{
    DepartmentLog.Guard("UpdateDataWhenLogout", [&] {
        auto guard = Guard();
        Fuserloss_departids.clear();
        UpdateUserLoginStatus(0, lsOffline, 1);
        UpdateOnlineCount();
    });
}

// ---- Queries ---------------------------------------------------------------------------------

TDepartNode *TDepartmentManager::FindDepartNode(qint64 ANodeId) const
{
    // Returns the first match in tree order, or nullptr when no department has the id. The type
    // check matters because users are nodes of the same tree. Every call walks from the top, so
    // loops over many ids are better served by an index, as at sign-in.
    return WalkTree(FChildNodes.get(), [ANodeId](const TDepartNode *node) {
        return node->IsDepartment() && node->NodeId() == ANodeId;
    });
}

// A user can stand in several departments; this returns the first of those nodes, while
// ForEachUser reaches all of them.
TDepartNode *TDepartmentManager::FindDepartUser(const QString &AUserIdOrName) const
{
    const TUserIdOrName wanted(AUserIdOrName);
    return WalkTree(FChildNodes.get(), [&wanted](const TDepartNode *node) {
        return node->IsUser() && wanted.Matches(*node);
    });
}

// Collects the users at every depth below the department, or in the whole tree when the id is 0 or
// negative. Results are appended, so AList keeps what it held, and an unknown id adds nothing. The
// pointers are not owned and last only as long as their nodes do.
void TDepartmentManager::GetDepartUserList(qint64 AParentNodeId,
                                           std::vector<TDepartNode *> &AList) const
{
    const TDepartNodeList *top = FChildNodes.get();
    if (AParentNodeId > 0) {
        const TDepartNode *department = FindDepartNode(AParentNodeId);
        if (!department)
            return;
        top = department->ChildNodes();
    }
    WalkTree(top, [&AList](TDepartNode *node) {
        if (node->IsUser())
            AList.push_back(node);
        return false;
    });
}

// Gives the path of the user's department, followed by the user's own department name when that
// differs. With a department "Sales" below "Head", a user whose department name is "Sales" or
// empty gets "Head/Sales", and one with "Team A" gets "Head/Sales/Team A". An unknown user gives
// an empty string.
QString TDepartmentManager::GetLongDepartName(const QString &AUserIdOrName) const
{
    const TDepartNode *user = FindDepartUser(AUserIdOrName);
    if (!user)
        return QString();
    const TDepartNode *department = FindDepartNode(user->DepartId());
    // A user of a department the tree does not hold has only its own department's name.
    if (!department)
        return user->DepartName();
    const QString path = GetLongDepartNameByDepartId(qint32(user->DepartId()));
    if (user->DepartName().isEmpty() || user->DepartName() == department->NodeName())
        return path;
    return path + u'/' + user->DepartName();
}

// Names are prepended while climbing, so the topmost department comes first. An id that is not in
// the tree gives an empty string, and a parent chain that loops yields each department once.
QString TDepartmentManager::GetLongDepartNameByDepartId(qint32 DepartId) const
{
    QStringList names;
    // Walks up until a parent is not in the tree; ids met twice end the walk.
    std::set<qint64> seen;
    for (const TDepartNode *department = FindDepartNode(DepartId);
         department && seen.insert(department->NodeId()).second;
         department = FindDepartNode(department->ParentNodeId()))
        names.prepend(department->NodeName());
    return names.join(u'/');
}

// Recomputes both counts of each department that has child nodes, covering users at every depth.
// If B holds 3 users with 2 online, and its parent A holds 2 of its own with 1 online, B gets 3
// and 2 and A gets 5 and 3. A user who stands in two departments is counted once for each place.
void TDepartmentManager::UpdateOnlineCount()
{
    // Post-order without recursion: each frame sums the users below one department.
    struct Frame {
        TDepartNode *department;
        int next;
        qint32 users;
        qint32 online;
    };
    // The first frame, with a null department, stands for the top level. It stays at the bottom
    // until everything else is done, so a finished department always has a frame below it to add
    // its sums to.
    std::vector<Frame> stack{{nullptr, 0, 0, 0}};
    while (!stack.empty()) {
        // This reference is valid only until the stack changes. The push below may move the
        // frames, which is why that branch goes straight on to the next round without using it
        // again.
        Frame &frame = stack.back();
        const TDepartNodeList *list =
            frame.department ? frame.department->ChildNodes() : FChildNodes.get();
        if (frame.next < list->Count()) {
            // Advancing next before the push makes this frame continue with the following node
            // once the department below is finished.
            TDepartNode *node = list->Items(frame.next++);
            if (node->IsUser()) {
                ++frame.users;
                if (CountsOnline(*node))
                    ++frame.online;
            } else if (node->ChildNodes()->Count() > 0) {
                // A department without child nodes keeps the counts the server gave it.
                stack.push_back({node, 0, 0, 0});
            }
            continue;
        }
        // Copied because pop_back destroys the frame, while its sums are still needed for the
        // department and for the frame beneath.
        const Frame done = frame;
        stack.pop_back();
        if (!done.department)
            continue;
        done.department->SetChildUserCount(done.users);
        done.department->SetOnlineCount(done.online);
        stack.back().users += done.users;
        stack.back().online += done.online;
    }
}

// ---- Requests --------------------------------------------------------------------------------

void TDepartmentManager::GetDepartUsers(qint32 ADepartId)
{
    // Does nothing while signed out or when the login parameters turn off fetching user data.
    // Otherwise the users arrive later, in OnGetDepartUsersAckExecute.
    DepartmentLog.Guard("GetDepartUsers", [&] {
        if (!GlobalClient || !GlobalClient->Logined()
            || !GlobalClient->LoginParams()->FetchUserData())
            return;
        SendRequest("Departs.GetDepartUsers", "departid", ADepartId);
    });
}

void TDepartmentManager::GetDepartUsersByVersion(qint32 ADepartId)
{
    DepartmentLog.Guard("GetDepartUsersByVersion", [&] {
        if (GlobalClient)
            SendRequest("Departs.GetDepartUsersByVersion", "departid", ADepartId);
    });
}

// Fetches the departments listed in Fuserloss_departids again, and only for an update with at
// least one id listed. The store is cleared before the requests go out, since the replies write
// their rows into it and a later clear would wipe them. A failed clear is logged and the fetch
// goes on.
void TDepartmentManager::GetDepartAllUsers(bool IsUpdate)
{
    DepartmentLog.Guard("GetDepartAllUsers", [&] {
        if (!IsUpdate || Fuserloss_departids.isEmpty())
            return;
        if (GlobalClient && !GlobalClient->DirectoryStore()->ClearDepartUsers())
            DepartmentLog.LogText(QStringLiteral("the cache keeps its old rows"),
                                  "GetDepartAllUsers");
        for (const QString &id : std::as_const(Fuserloss_departids))
            GetDepartUsers(id.toInt());
    });
}

// ---- Updates of users ------------------------------------------------------------------------

template <typename F> void TDepartmentManager::ForEachUser(qint32 AUserId, F AChange)
{
    // Id 0 selects every user. The visitor returns false even after a match, because the same user
    // may stand in several departments and each node carries its own copy of the data. AChange may
    // alter a node but must not add or remove nodes during the walk.
    WalkTree(FChildNodes.get(), [&](TDepartNode *node) {
        if (node->IsUser() && (AUserId == 0 || node->UserId() == AUserId))
            AChange(*node);
        return false;
    });
}

// Sets the status on every node of the user, first trying for the face and photo files if the new
// status is a visible one. The department counts are left alone, so the caller follows up with
// UpdateOnlineCount, as UpdateDataWhenLogout does.
void TDepartmentManager::UpdateUserLoginStatus(qint32 AUserId, TLoginStatus ALoginStatus,
                                               quint8 AClientType)
{
    DepartmentLog.Guard("UpdateUserLoginStatus", [&] {
        ForEachUser(AUserId, [&](TDepartNode &user) {
            if (ALoginStatus != lsOffline && ALoginStatus != lsHide) {
                user.TryDownloadFaceFile(false);
                user.TryDownloadPhotoFile(false);
            }
            user.SetLoginStatus(ALoginStatus);
            user.SetClientType(AClientType);
        });
    });
}

// Applies one profile to each node of the user, then queues files that the new data names but that
// are missing. The id has to be a real one: 0 would give every user in the tree this same profile.
void TDepartmentManager::UpdateUserInfo(qint32 AUserId, TBitDocument *ADoc)
{
    DepartmentLog.Guard("UpdateUserInfo", [&] {
        ForEachUser(AUserId, [ADoc](TDepartNode &user) {
            ReadUserProfile(TRowReader(ADoc->Root()), user, true);
            QueueMissingFiles(user);
        });
    });
}

void TDepartmentManager::UpdateUserSignature(qint32 AUserId, const QString &ASignature)
{
    ForEachUser(AUserId, [&ASignature](TDepartNode &user) { user.SetSignature(ASignature); });
}

void TDepartmentManager::UpdateUserFaceFile(qint32 AUserId, const QString &AFaceFile)
{
    DepartmentLog.Guard("UpdateUserFaceFile", [&] {
        ForEachUser(AUserId, [&AFaceFile](TDepartNode &user) {
            // The name is set first, because the download call is given no file name and can only
            // work from what the node holds.
            user.SetFaceFile(AFaceFile);
            user.TryDownloadFaceFile(false);
        });
    });
}

void TDepartmentManager::UpdateUserPhotoFile(qint32 AUserId, const QString &APhotoFile)
{
    DepartmentLog.Guard("UpdateUserPhotoFile", [&] {
        ForEachUser(AUserId, [&APhotoFile](TDepartNode &user) {
            user.SetPhotoFile(APhotoFile);
            user.TryDownloadPhotoFile(false);
        });
    });
}

void TDepartmentManager::RebuildUserFaceImage(qint32 AUserId)
{
    ForEachUser(AUserId, [](TDepartNode &user) { user.RebuildFaceImage(); });
}

void TDepartmentManager::RebuildView()
{
    if (FOnRebuildView)
        FOnRebuildView();
}

// ---- Replies ---------------------------------------------------------------------------------

void TDepartmentManager::TakeInUser(TDepartNode &AUser, bool AWriteCache)
{
    // Finishes a user whose node the caller has already put in the tree. A failed cache write does
    // not keep the face from being prepared.
    if (AWriteCache)
        WriteToCache(AUser);
    QueueMissingFiles(AUser);
    PrepareFace(AUser);
}

// Replaces the users directly in one department and leaves its sub-departments, with their users,
// in place. The first notice fires while the old users are still there, the second once the new
// ones and the counts are in, so listeners can let go and reload at the right moments. Callers
// hold the manager's guard.
void TDepartmentManager::ReloadDepartUsers(TDepartNode *ADepartment,
                                           const std::vector<std::shared_ptr<TDepartNode>> &AUsers)
{
    Notices::OnClearDepartUsers.Fire(ADepartment);
    // A view still holding a removed user keeps it alive; the model lets go of it here.
    TDepartNodeList *children = ADepartment->ChildNodes();
    // Runs backwards so that a deletion shifts only nodes already looked at. For [user, user,
    // department] it keeps index 2, then deletes 1 and 0; the new users are then added to what
    // remains.
    for (int i = children->Count() - 1; i >= 0; --i) {
        if (children->Items(i)->IsUser())
            children->Delete(i);
    }
    for (const std::shared_ptr<TDepartNode> &user : AUsers) {
        children->Add(user);
        TakeInUser(*user, true);
    }
    UpdateOnlineCount();
    Notices::OnReloadDepartUsers.Fire(ADepartment);
}

// Loads the full user list of a department that must already be in the tree; an unknown id throws.
// The user rows are required here, unlike in the by-version reply.
void TDepartmentManager::OnGetDepartUsersAckExecute(TBindingEvent *Sender)
{
    const TBitNode *root = SucceededReply(Sender);
    if (!root)
        return;
    const TRowReader reply(root);
    const qint64 departId = reply.Int32(u"departid");
    const std::vector<std::shared_ptr<TDepartNode>> users =
        ReadUserRows(reply.Need(u"departmentusers"));
    auto guard = Guard();
    TDepartNode *department = FindDepartNode(departId);
    if (!department)
        throw Exception(QStringLiteral("No department %1 to load users into").arg(departId));
    ReloadDepartUsers(department, users);
}

// Handles two cases by whether the department is in the tree: a known one is renamed if needed and
// its users reloaded, a new one is created below its parent.
void TDepartmentManager::OnGetDepartUsersByVersionAckExecute(TBindingEvent *Sender)
{
    const TBitNode *root = SucceededReply(Sender);
    if (!root)
        return;
    const TRowReader reply(root);
    const qint64 departId = reply.Int32(u"departid");
    const QString departName = reply.Text(u"departname");
    const TBitNode *rows = reply.Find(u"departmentusers");
    const std::vector<std::shared_ptr<TDepartNode>> users =
        rows ? ReadUserRows(rows) : std::vector<std::shared_ptr<TDepartNode>>();

    auto guard = Guard();
    if (TDepartNode *department = FindDepartNode(departId)) {
        if (department->NodeName() != departName) {
            department->SetNodeName(departName);
            RebuildView();
        }
        // Missing rows and empty rows differ: without "departmentusers" the present users stay,
        // while an empty list removes them all.
        if (rows)
            ReloadDepartUsers(department, users);
        return;
    }
    // A department new to the tree joins its parent; the top level is no department, so
    // a new top-level department waits for the next sign-in.
    const qint64 parentId = reply.Int32(u"parentdepartid");
    const qint32 childUserCount = reply.Int32(u"ChildUserCount");
    TDepartNode *parent = FindDepartNode(parentId);
    if (!parent)
        throw Exception(QStringLiteral("The parent %1 of the new department %2 is not in "
                                       "the tree")
                            .arg(parentId)
                            .arg(departId));
    auto department = std::make_shared<TDepartNode>();
    department->SetNodeType(DepartNodeDepartment);
    department->SetNodeId(departId);
    department->SetNodeName(departName);
    department->SetParentNodeId(parentId);
    department->SetChildUserCount(childUserCount);
    parent->ChildNodes()->Add(department);
    if (rows) {
        for (const std::shared_ptr<TDepartNode> &user : users) {
            department->ChildNodes()->Add(user);
            TakeInUser(*user, true);
        }
        RebuildView();
    }
}

// ---- Department version check ----------------------------------------------------------------

TDepartVersionCheck::TDepartVersionCheck()
{
    FOnGetLastDepartVersionAck =
        VersionCheckLog.Bind(this, QStringLiteral("Departs.GetLastDepartVersion[ACK]"),
                             &TDepartVersionCheck::OnGetLastDepartVersionAckExecute);
}

TDepartVersionCheck::~TDepartVersionCheck() = default;

// Asks the server which departments changed since the last check, at most once every 10 minutes.
// True means that a check was due and was started, not that an answer came; false means signed out
// or too early.
bool TDepartVersionCheck::CheckDepartVersion()
{
    if (!GlobalClient || !GlobalClient->Logined())
        return false;
    TCurrentUser *me = GlobalClient->CurrentUser();
    const TDateTime lastCheck = me->lastTime();
    const TDateTime now = FClock ? FClock() : GlobalClient->ServerInfo()->ServerTime();
    // Times are in days, hence the factor of 86400000 milliseconds. Rounding matters at the limit:
    // 10 minutes may come out as 599999.99 ms, which cut off would give 599999 / 60000 = 9 and
    // refuse the check, while rounded it gives 600000 / 60000 = 10. The absolute value lets a
    // check run even when the stored time lies well ahead of the clock.
    const qint64 milliseconds = std::llround(std::abs(now - lastCheck) * 86400000.0);
    if (milliseconds / 60000 < 10)
        return false;
    // The next check is 10 minutes away even when this one could not go out. It asks for the
    // changes since a time the server had surely reached when this one was asked (an injected
    // clock is exact).
    const TDateTime checked = FClock ? now : GlobalClient->ServerInfo()->EarliestServerTime();
    // The stored time moves on before the request is sent, while the request itself carries the
    // earlier lastCheck, so the period in between is what the server is asked about.
    me->SetlastTime(checked);
    VersionCheckLog.Guard("CheckDepartVersion", [&] {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Departs.GetLastDepartVersion"));
        TBitDocument::CreateNode<TBitNode_Float64>(doc.Root(), QStringLiteral("LastCheckTime"))
            ->SetValue(LocalTimeToUTC(lastCheck));
        // A check that left and brought no answer (refused or lost) asks again from the same
        // time at the next tick: the changes since then would otherwise never be fetched.
        GlobalClient->SendMainCmdData(doc)
            .Watch([me, lastCheck, checked](const TRequestResult &AResult) {
                // Runs after the function has returned, hence the captures by value. The old time
                // is restored only if the same user is still signed in, a test made before me is
                // dereferenced, and only if lastTime is still the one set here, so that a later
                // check is not undone.
                const bool left = AResult.Outcome == TRequestOutcome::Refused
                                  || AResult.Outcome == TRequestOutcome::Lost;
                if (left && GlobalClient && GlobalClient->CurrentUser() == me
                    && me->lastTime() == checked)
                    me->SetlastTime(lastCheck);
            })
            .Background();
    });
    return true;
}

namespace {

// Walks one list as the removal asks: departments only, the nodes below a department
// first; a match leaves the list it stood in and ends the walk of that list.
bool RemoveFromList(TDepartmentManager *AManager, TDepartNodeList *AList, qint64 ADepartId)
{
    bool removed = false;
    // The index is tested against both the count at the start and the present one, so it stays
    // within the list whether that grows or shrinks.
    const int count = AList->Count();
    for (int i = 0; i < count && i < AList->Count(); ++i) {
        TDepartNode *node = AList->Items(i);
        if (!node->IsDepartment())
            continue;
        // A match further down does not end the search here: the id may occur again among the
        // siblings, and each list gives up its own first match.
        if (node->ChildNodes()->Count() > 0
            && RemoveFromList(AManager, node->ChildNodes(), ADepartId))
            removed = true;
        if (node->NodeId() == ADepartId) {
            // The department and everything below it leave the tree; whoever still holds
            // one of those nodes keeps it.
            AList->Delete(i);
            // The list may have held the last reference, so node must not be used after the
            // deletion.
            AManager->RebuildView();
            return true;
        }
    }
    return removed;
}

} // namespace

// Removes the department from AList and from all lists below it, and reports whether anything was
// found. AList has to belong to the manager's tree, because that is the tree whose guard is held
// and whose counts are summed again. GlobalClient is not tested here; the reply handler does so
// before calling.
bool TDepartVersionCheck::InternalRemoveDepartNodes(TDepartNodeList *AList, qint32 ADepartId)
{
    TDepartmentManager *manager = GlobalClient->DepartmentManager();
    auto guard = manager->Guard();
    if (!RemoveFromList(manager, AList, ADepartId))
        return false;
    // The departments above keep no count of users that are gone.
    manager->UpdateOnlineCount();
    return true;
}

// Turns the server's list of changes into actions. A reply with no error code, or with a non-zero
// one, is ignored.
void TDepartVersionCheck::OnGetLastDepartVersionAckExecute(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    if (!doc)
        throw Exception(QStringLiteral("A reply without its document"));
    const TBitNode *errorCode = doc->FindNode(u"errorcode");
    if (!errorCode || errorCode->ReadInt32() != 0 || !GlobalClient)
        return;
    TDepartmentManager *manager = GlobalClient->DepartmentManager();
    const TBitNodeList *entries = doc->Root()->ChildNodes();
    // Starts at 1: the first child of the root is not treated as an entry, so the entries have to
    // come after it.
    for (int i = 1; i < entries->Count(); ++i) {
        const TRowReader entry(entries->Items(i));
        const qint32 departId = entry.Int32(u"DepartID");
        // Modes 1, 2, 5, 6 and 7 all lead to the same request, since its reply handler works out
        // for itself whether the department is new, renamed or has other users. Mode 4 removes the
        // department at once, with no further request. Any other value is skipped, and the
        // remaining entries are still handled.
        switch (entry.Byte(u"MODE")) {
        case 1:
        case 2:
        case 5:
        case 6:
        case 7:
            manager->GetDepartUsersByVersion(departId);
            break;
        case 4:
            InternalRemoveDepartNodes(manager->ChildNodes(), departId);
            break;
        default:
            break;
        }
    }
}
