// The organisation's department tree for the signed-in user: departments nested under
// departments and the users placed under their department. Built from the sign-in reply,
// reloaded department by department, and kept current by the session's handlers of other
// users' changes.
#pragma once

#include "core/ManagerLock.h"
#include "core/OtherUser.h"
#include "directory/SharedList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TDepartNodeList;

// Kinds of a node of the tree.
constexpr qint16 DepartNodeDepartment = 0;
constexpr qint16 DepartNodeUser = 1;

// One node of the tree: a department or a user. Like contacts, nodes live as long as anyone
// holds them: a view that keeps one beyond the notice that named it takes a share
// (shared_from_this()), and a reload or a removal never frees it under that holder.
class TDepartNode : public TOtherUser, public std::enable_shared_from_this<TDepartNode> {
public:
    TDepartNode();
    ~TDepartNode() override;

    bool IsDepartment() const { return FNodeType == DepartNodeDepartment; }
    bool IsUser() const { return FNodeType == DepartNodeUser; }

    qint64 NodeId() const { return FNodeId; }
    void SetNodeId(qint64 AValue) { FNodeId = AValue; }
    qint16 NodeType() const { return FNodeType; }
    void SetNodeType(qint16 AValue) { FNodeType = AValue; }
    const QString &NodeName() const { return FNodeName; }
    void SetNodeName(const QString &AValue) { FNodeName = AValue; }
    qint64 ParentNodeId() const { return FParentNodeId; }
    void SetParentNodeId(qint64 AValue) { FParentNodeId = AValue; }
    // Left to the node's holders; the model never sets it.
    void *Data() const { return FData; }
    void SetData(void *AValue) { FData = AValue; }
    TDepartNodeList *ChildNodes() const { return FChildNodes.get(); }
    qint32 OnlineCount() const { return FOnlineCount; }
    void SetOnlineCount(qint32 AValue) { FOnlineCount = AValue; }
    qint32 ChildUserCount() const { return FChildUserCount; }
    void SetChildUserCount(qint32 AValue) { FChildUserCount = AValue; }

private:
    qint64 FNodeId = 0;
    qint16 FNodeType = DepartNodeDepartment;
    QString FNodeName;
    qint64 FParentNodeId = 0;
    void *FData = nullptr;
    std::unique_ptr<TDepartNodeList> FChildNodes;
    qint32 FOnlineCount = 0;
    qint32 FChildUserCount = 0;
};

// Sub-departments and users of one department, or the top-level departments, in order.
class TDepartNodeList : public TSharedList<TDepartNode> {
public:
    // Takes out the node at that index.
    void Delete(int AIndex);
};

// One department row of the sign-in reply while the tree is built.
struct TDepartmentItem {
    qint64 DepartId = 0;
    QString DepartName;
    qint64 ParentDepartId = 0;
    qint32 OnlineCount = 0;
    qint32 ChildUserCount = 0;
};

class TDepartmentManager : public TManagerLock {
public:
    TDepartmentManager();
    ~TDepartmentManager();
    TDepartmentManager(const TDepartmentManager &) = delete;
    TDepartmentManager &operator=(const TDepartmentManager &) = delete;

    // Rebuilds the tree from the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Marks every user offline and recounts; the tree stays for the views.
    void UpdateDataWhenLogout();

    // The top-level departments. The operations below do not lock: callers hold the lock.
    TDepartNodeList *ChildNodes() const { return FChildNodes.get(); }
    // Decimal ids of departments whose users are to be fetched again.
    QStringList &userloss_departids() { return Fuserloss_departids; }

    // The department with that id, searching depth first in list order; or none.
    TDepartNode *FindDepartNode(qint64 ANodeId) const;
    // The first user node, in the same order, whose id in decimal or user name is the text.
    TDepartNode *FindDepartUser(const QString &AUserIdOrName) const;
    // Appends every user node below the department (the whole tree for an id of 0 or less).
    void GetDepartUserList(qint64 AParentNodeId, std::vector<TDepartNode *> &AList) const;
    // "A/B" for a user of department B under department A, with the user's own department
    // name appended when it differs from B's; empty when the user is not in the tree.
    QString GetLongDepartName(const QString &AUserIdOrName) const;
    // The names of the department and its ancestors, top down, joined with "/".
    QString GetLongDepartNameByDepartId(qint32 DepartId) const;
    // Sets the counts of every department that has child nodes from the users below it.
    void UpdateOnlineCount();

    // "Departs.GetDepartUsers": while signed in after a sign-in that fetched user data.
    void GetDepartUsers(qint32 ADepartId);
    // "Departs.GetDepartUsersByVersion": at any time.
    void GetDepartUsersByVersion(qint32 ADepartId);
    // With IsUpdate, fetches again the users of every department in userloss_departids.
    void GetDepartAllUsers(bool IsUpdate);

    // Updates of every user node with that id, wherever it stands (id 0: every user).
    void UpdateUserLoginStatus(qint32 AUserId, TLoginStatus ALoginStatus, quint8 AClientType);
    void UpdateUserInfo(qint32 AUserId, TBitDocument *ADoc);
    void UpdateUserSignature(qint32 AUserId, const QString &ASignature);
    void UpdateUserFaceFile(qint32 AUserId, const QString &AFaceFile);
    void UpdateUserPhotoFile(qint32 AUserId, const QString &APhotoFile);
    void RebuildUserFaceImage(qint32 AUserId);

    // What the departments view runs to rebuild itself from the tree; the reply handlers
    // call it after a department was renamed or added.
    void SetOnRebuildView(std::function<void()> AHandler) { FOnRebuildView = std::move(AHandler); }
    void RebuildView();

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    void OnGetDepartUsersAckExecute(TBindingEvent *Sender);
    void OnGetDepartUsersByVersionAckExecute(TBindingEvent *Sender);
    // Replaces the users of the department with the rows' users, between the two notices.
    void ReloadDepartUsers(TDepartNode *ADepartment,
                           const std::vector<std::shared_ptr<TDepartNode>> &AUsers);
    // Caches the user locally, queues its missing files and prepares its face.
    void TakeInUser(TDepartNode &AUser, bool AWriteCache);
    template <typename F> void ForEachUser(qint32 AUserId, F AChange);

    std::unique_ptr<TDepartNodeList> FChildNodes;
    QStringList Fuserloss_departids;
    std::function<void()> FOnRebuildView;
    std::unique_ptr<TBindingEvent> FOnGetDepartUsersAck;
    std::unique_ptr<TBindingEvent> FOnGetDepartUsersByVersionAck;
};

// The department version check that the departments view and the main window's search box
// run: at most one "Departs.GetLastDepartVersion" per 10 minutes of server time, and its
// reply applied to the tree. Whoever shows the tree owns one.
class TDepartVersionCheck {
public:
    TDepartVersionCheck();
    ~TDepartVersionCheck();
    TDepartVersionCheck(const TDepartVersionCheck &) = delete;
    TDepartVersionCheck &operator=(const TDepartVersionCheck &) = delete;

    // Sends the check when 10 whole minutes or more lie between the current user's last
    // check time and the server's present time; true when it went out.
    bool CheckDepartVersion();
    // Takes the department with that id out of the list or from below it, rebuilds the
    // view and recounts; true when one was found.
    static bool InternalRemoveDepartNodes(TDepartNodeList *AList, qint32 ADepartId);
    // Where the present server time comes from (the session's server clock when empty);
    // tests step it to cross the 10 minutes.
    void SetClock(std::function<TDateTime()> AClock) { FClock = std::move(AClock); }

private:
    void OnGetLastDepartVersionAckExecute(TBindingEvent *Sender);

    std::function<TDateTime()> FClock;

    std::unique_ptr<TBindingEvent> FOnGetLastDepartVersionAck;
};
