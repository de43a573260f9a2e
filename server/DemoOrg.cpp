/*
 * Fills an OrgStore with a demo organisation, either described in JSON or generated at a given
 * size. LoadDemoOrganisation works in order of dependence: departments, then users, then the
 * sections that name users by login, resolved through the map built while the users are added.
 * GenerateOrganisation refers to its users by their index in a list of stored ids instead. Both
 * gather the passwords first and hash them in parallel before adding a user. Bad input ends in a
 * std::runtime_error, and nothing here opens a transaction, so rows added before a failure are the
 * caller's concern.
 */
#include "DemoOrg.h"

#include "AddressListStore.h"
#include "DirectoryStore.h"
#include "SysMsgStore.h"
#include "WebSite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace tolvaserver {

namespace {

// Being noreturn, it lets callers go on after a failed check without an else, as userIdOf does
// when it dereferences the iterator.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(("demo organisation: " + message).toStdString());
}

// Hashes every password on all cores: slow hashes are slow on purpose.
std::vector<PasswordHash> hashAll(const std::vector<QString> &passwords, int iterations)
{
    // Sized up front: the threads write to separate elements, and the vector must not reallocate
    // while they run.
    std::vector<PasswordHash> hashes(passwords.size());
    // The shared counter deals out the work: next++ gives an index to one thread only, and a
    // thread ends once its index is past the last password.
    std::atomic<std::size_t> next{0};
    // An exception that left a std::thread would terminate the process, so the workers only raise
    // this flag and the error is thrown after the joins.
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (std::size_t i = next++; i < passwords.size(); i = next++)
                hashes[i] = HashPassword(passwords[i], iterations);
        } catch (const std::exception &) {
            failed = true;
        }
    };
    // One thread for every 8 passwords, at most one per core and at least one: 20 passwords on 8
    // cores give 2 threads, 7 passwords give 1. The outer max also covers hardware_concurrency
    // returning 0 when it cannot tell.
    const unsigned count =
        std::max(1u, std::min(std::thread::hardware_concurrency(),
                              unsigned(std::max<std::size_t>(1, passwords.size() / 8))));
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread takes a share of the work itself.
    for (unsigned i = 1; i < count; ++i)
        threads.emplace_back(work);
    work();
    // The workers hold references to the locals above, so they must all have ended before the flag
    // is judged and the function returns.
    for (std::thread &thread : threads)
        thread.join();
    if (failed)
        throw std::runtime_error("hashing the passwords failed");
    return hashes;
}

// The user keys a demo file may give beyond the profile columns.
const std::set<QString> &userKeys()
{
    // LoadDemoOrganisation refuses a key that is neither here nor in PersonalFields. A new key
    // that is not plain text must also join the exclusions in its field loop, or it is stored
    // among the user's texts as well.
    static const std::set<QString> keys{
        QStringLiteral("id"),          QStringLiteral("login"),
        QStringLiteral("password"),    QStringLiteral("frozen"),
        QStringLiteral("usertype"),    QStringLiteral("department"),
        QStringLiteral("position"),    QStringLiteral("jobtitle"),
        QStringLiteral("jobnumber"),   QStringLiteral("introduction"),
        QStringLiteral("facefile"),    QStringLiteral("photofile"),
        QStringLiteral("joinsetting"), QStringLiteral("joinquestion"),
        QStringLiteral("joinanswer"),  QStringLiteral("smstotal"),
        QStringLiteral("smsdaylimit")};
    return keys;
}

// Sets number only when it returns true; for other keys the caller's value stays as it was.
bool isProfileField(const QString &key, bool *number)
{
    for (const ProfileField &field : PersonalFields()) {
        if (key == QLatin1String(field.name)) {
            *number = field.number;
            return true;
        }
    }
    return false;
}

// A missing key and a value that is not a string both give an empty string, so the callers need
// one check for "not given".
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// The fallback stands in for a missing key and also for a value that is not a whole number, such
// as "7" in quotes or 1.5.
qint32 number(const QJsonObject &object, const char *key, qint32 fallback = 0)
{
    return object.value(QLatin1String(key)).toInt(fallback);
}

// Knows only users that are already stored, so the sections that call it have to come after the
// users. The where text tells the reader of the error which kind of entry is wrong.
qint32 userIdOf(const std::map<QString, qint32> &logins, const QJsonValue &value,
                const QString &where)
{
    const auto found = logins.find(value.toString());
    if (found == logins.end())
        fail(QStringLiteral("%1 names an unknown user \"%2\"").arg(where, value.toString()));
    return found->second;
}

// An owner's address-list entries of one category; the texts by their protocol names.
void loadAddrLstItems(SqlConnection &db, qint32 owner, qint32 category, const QJsonArray &items)
{
    for (const QJsonValue &value : items) {
        const QJsonObject object = value.toObject();
        AddrLstItemRow item;
        item.categoryId = category;
        item.actualName = object.value(QLatin1String("actualname")).toString();
        if (item.actualName.isEmpty())
            fail(QStringLiteral("an address-list entry without a name"));
        item.sex = object.value(QLatin1String("sex")).toInt();
        item.age = object.value(QLatin1String("age")).toInt();
        // One text is pushed per field, empty when the key is missing, so that positions in texts
        // keep matching those in AddrLstTextFields.
        for (const AddrLstTextField &field : AddrLstTextFields())
            item.texts.push_back(object.value(QLatin1String(field.name)).toString());
        AddressListStore::AddItem(db, owner, item);
    }
}

// Categories with their entries and subcategories, below the parent.
void loadAddrLstCategories(SqlConnection &db, qint32 owner, qint32 parent,
                           const QJsonArray &categories)
{
    for (const QJsonValue &value : categories) {
        const QJsonObject object = value.toObject();
        const QString name = object.value(QLatin1String("name")).toString();
        if (name.isEmpty())
            fail(QStringLiteral("an address-list category without a name"));
        // The category is stored before its contents because its new id is what the entries and
        // the subcategories, loaded by recursion, are attached to.
        const qint32 id = AddressListStore::AddCategory(db, owner, name, parent).categoryId;
        loadAddrLstItems(db, owner, id, object.value(QLatin1String("entries")).toArray());
        loadAddrLstCategories(db, owner, id, object.value(QLatin1String("categories")).toArray());
    }
}

// Stores the teams of one kind. A team goes in before its members, since AddTeam returns the id
// they are added under, and its owner becomes the first member.
void loadTeams(OrgStore &store, TeamKind kind, const QJsonArray &teams,
               const std::map<QString, qint32> &logins, double now)
{
    const QString what =
        kind == TeamKind::Group ? QStringLiteral("group") : QStringLiteral("room");
    for (const QJsonValue &value : teams) {
        const QJsonObject object = value.toObject();
        TeamRecord team;
        team.id = number(object, "id");
        team.name = text(object, "name");
        if (team.name.isEmpty())
            fail(QStringLiteral("a %1 without a name").arg(what));
        team.introduction = text(object, "introduction");
        team.notice = text(object, "notice");
        team.joinSetting = number(object, "joinsetting", 1);
        team.ownerId = userIdOf(logins, object.value(QLatin1String("owner")), what);
        team.creatorId = team.ownerId;
        team.createTime = now;
        const qint32 teamId = store.AddTeam(kind, team);
        // The owner counts as a manager whether listed or not. This set only marks members: a
        // login under "managers" joins the team only if it is also under "members" or is the
        // owner.
        std::set<qint32> managers{team.ownerId};
        for (const QJsonValue &manager : object.value(QLatin1String("managers")).toArray())
            managers.insert(userIdOf(logins, manager, what));
        // Guards against double entries: an owner who is also listed under "members", or a login
        // listed twice, is added once.
        std::set<qint32> added;
        auto addMember = [&](qint32 userId) {
            if (!added.insert(userId).second)
                return;
            TeamMemberRecord member;
            member.userId = userId;
            member.isManager = managers.contains(userId) ? 1 : 0;
            member.joinTime = now;
            store.AddTeamMember(kind, teamId, member);
        };
        addMember(team.ownerId);
        for (const QJsonValue &member : object.value(QLatin1String("members")).toArray())
            addMember(userIdOf(logins, member, what));
    }
}

} // namespace

QByteArray DemoOrganisationJson()
{
    // The :/ prefix addresses Qt's resource system, not a directory on disk.
    QFile file(QStringLiteral(":/demo/organisation.json"));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("the compiled-in description is missing"));
    return file.readAll();
}

// A section that is missing from the JSON reads as an empty array and is passed over, so a
// description may hold just the parts it needs. The order of the sections matters, because later
// ones use ids stored by earlier ones.
void LoadDemoOrganisation(OrgStore &store, const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // After a parse error the document is null and so not an object; error then holds the reason.
    if (!document.isObject())
        fail(error.errorString());
    const QJsonObject root = document.object();
    // Taken once, so that the records made below share one time and the recent items are counted
    // back from it.
    const double now = NowUTC();
    const QString defaultPassword = text(root, "password");

    // One counter runs through all departments in file order, whatever their parent, starting at
    // 1.
    int position = 0;
    for (const QJsonValue &value : root.value(QLatin1String("departments")).toArray()) {
        const QJsonObject object = value.toObject();
        // A missing id reads as 0 and is refused here, while a missing parent also reads as 0 and
        // is passed on as such.
        const qint64 id = object.value(QLatin1String("id")).toInteger();
        if (id <= 0 || text(object, "name").isEmpty())
            fail(QStringLiteral("a department needs an id above 0 and a name"));
        store.AddDepartment(id, text(object, "name"),
                            object.value(QLatin1String("parent")).toInteger(), ++position);
    }

    const QJsonArray userArray = root.value(QLatin1String("users")).toArray();
    // Kept parallel to userArray: one entry per user in the same order, so that hashes[i] below
    // belongs to user i. Skipping a user here would shift the hashes of those after it.
    std::vector<QString> passwords;
    for (const QJsonValue &value : userArray) {
        const QString password = text(value.toObject(), "password");
        passwords.push_back(password.isEmpty() ? defaultPassword : password);
    }
    // Checked before hashing, so that a missing password is reported without first spending the
    // time on the slow hashes and before the first user is stored.
    if (std::any_of(passwords.begin(), passwords.end(),
                    [](const QString &password) { return password.isEmpty(); }))
        fail(QStringLiteral("a user without a password"));
    const std::vector<PasswordHash> hashes = hashAll(passwords, PasswordIterations);

    // Maps login names to the ids that AddUser returned, which are used from here on in place of
    // the "id" values in the file.
    std::map<QString, qint32> logins;
    for (qsizetype i = 0; i < userArray.size(); ++i) {
        const QJsonObject object = userArray[i].toObject();
        NewUser user;
        user.id = number(object, "id");
        user.loginName = text(object, "login");
        if (user.loginName.isEmpty())
            fail(QStringLiteral("a user without a login name"));
        user.password = hashes[std::size_t(i)];
        user.frozen = object.value(QLatin1String("frozen")).toBool();
        user.userType = number(object, "usertype");
        user.departId = number(object, "department");
        // Without a position of its own a user takes its place in the file, counted from 1.
        user.position = number(object, "position", int(i) + 1);
        // Sorts the fields by kind: profile columns go to numbers or texts as PersonalFields
        // declares them, other permitted text keys go to texts, and keys read by name elsewhere in
        // this loop are left out.
        for (auto field = object.begin(); field != object.end(); ++field) {
            bool isNumber = false;
            if (isProfileField(field.key(), &isNumber)) {
                if (isNumber)
                    user.numbers[field.key()] = field.value().toInt();
                else
                    user.texts[field.key()] = field.value().toString();
            } else if (!userKeys().contains(field.key())) {
                // Refused instead of skipped, so that a misspelt key in the description does not
                // go unnoticed.
                fail(QStringLiteral("unknown user field \"%1\"").arg(field.key()));
            } else if (field.key() != u"id" && field.key() != u"login"
                       && field.key() != u"password" && field.key() != u"frozen"
                       && field.key() != u"usertype" && field.key() != u"department"
                       && field.key() != u"position" && field.key() != u"joinsetting"
                       && field.key() != u"smstotal" && field.key() != u"smsdaylimit") {
                // What arrives here is jobtitle, jobnumber, introduction, facefile, photofile,
                // joinquestion or joinanswer, unless PersonalFields lists it and the first branch
                // took it.
                user.texts[field.key()] = field.value().toString();
            }
        }
        const qint32 id = store.AddUser(user, now);
        logins[user.loginName] = id;
        store.AddFixedContactGroups(id, now);
        if (object.contains(QLatin1String("joinsetting")))
            DirectoryStore::SetJoinSetting(store.Db(), id, number(object, "joinsetting"));
        // The allowance is written only when "smstotal" is given; "smsdaylimit" is read along with
        // it and counts as 0 when missing.
        if (object.contains(QLatin1String("smstotal"))) {
            SmsAllowance allowance;
            allowance.total = number(object, "smstotal");
            allowance.dayLimit = number(object, "smsdaylimit");
            SmsStore::SetAllowance(store.Db(), id, allowance);
        }
    }

    for (const QJsonValue &value : root.value(QLatin1String("contactgroups")).toArray()) {
        const QJsonObject object = value.toObject();
        const qint32 groupId = number(object, "id");
        // A missing id reads as 0, so it is refused by the same test.
        if (groupId <= 2)
            fail(QStringLiteral("contact groups 0 to 2 are every user's fixed groups"));
        store.AddContactGroup(userIdOf(logins, object.value(QLatin1String("owner")),
                                       QStringLiteral("a contact group")),
                              groupId, text(object, "name"), now);
    }
    for (const QJsonValue &value : root.value(QLatin1String("contacts")).toArray()) {
        const QJsonObject object = value.toObject();
        const QString where = QStringLiteral("a contact");
        store.AddContact(userIdOf(logins, object.value(QLatin1String("owner")), where),
                         userIdOf(logins, object.value(QLatin1String("contact")), where),
                         number(object, "group"), text(object, "remark"));
    }
    loadTeams(store, TeamKind::Group, root.value(QLatin1String("groups")).toArray(), logins, now);
    loadTeams(store, TeamKind::Room, root.value(QLatin1String("rooms")).toArray(), logins, now);

    // Listed most recent first: each next item is a minute older.
    const QJsonArray recent = root.value(QLatin1String("recentitems")).toArray();
    for (qsizetype i = 0; i < recent.size(); ++i) {
        const QJsonObject object = recent[i].toObject();
        const QString where = QStringLiteral("a recent item");
        const qint32 owner = userIdOf(logins, object.value(QLatin1String("owner")), where);
        // Times are in days, and a day has 1440 minutes: item 0 gets now, item 90 gets now -
        // 0.0625, an hour and a half earlier.
        const double time = now - double(i) / 1440.0;
        // The first key found decides, in the order contact, group, room, stored as kinds 1, 2 and
        // 3. A contact is given by login and resolved to an id, while groups and rooms are given
        // by their numeric id directly.
        if (object.contains(QLatin1String("contact")))
            store.AddRecentItem(
                owner, 1,
                QString::number(userIdOf(logins, object.value(QLatin1String("contact")), where)),
                time);
        else if (object.contains(QLatin1String("group")))
            store.AddRecentItem(owner, 2, QString::number(number(object, "group")), time);
        else if (object.contains(QLatin1String("room")))
            store.AddRecentItem(owner, 3, QString::number(number(object, "room")), time);
        else
            fail(QStringLiteral("a recent item names no contact, group or room"));
    }
    WebSite::LoadDemo(store, root);

    // Each owner's address list: entries of the default category, then categories.
    for (const QJsonValue &value : root.value(QLatin1String("addresslists")).toArray()) {
        const QJsonObject object = value.toObject();
        const qint32 owner = userIdOf(logins, object.value(QLatin1String("owner")),
                                      QStringLiteral("an address list"));
        loadAddrLstItems(store.Db(), owner, DefaultAddrLstCategory,
                         object.value(QLatin1String("entries")).toArray());
        loadAddrLstCategories(store.Db(), owner, 0,
                              object.value(QLatin1String("categories")).toArray());
    }

    // System messages go to every user of the organisation.
    const std::vector<qint32> everyone =
        SysMsgStore::Recipients(store.Db(), SysMsgAudience::Everyone, QString());
    // The recipients were read once, after the last user was added, and the same list serves all
    // the messages.
    for (const QJsonValue &value : root.value(QLatin1String("sysmsgs")).toArray()) {
        const QJsonObject object = value.toObject();
        SysMsgRecord message;
        message.title = object.value(QLatin1String("title")).toString();
        message.category = object.value(QLatin1String("category")).toString();
        message.content = object.value(QLatin1String("content")).toString();
        message.link = object.value(QLatin1String("link")).toString();
        message.needReaded = object.value(QLatin1String("needreaded")).toInt();
        if (message.title.isEmpty())
            fail(QStringLiteral("a system message without a title"));
        SysMsgStore::Add(store.Db(), message, everyone);
    }
}

// Adds a batch to whatever the store already holds, placing new departments after the highest
// existing id. Users are dealt to departments in turn, and the contacts and groups below rely on
// that pattern to find colleagues by index alone.
void GenerateOrganisation(OrgStore &store, int users, int departments)
{
    // One department per 25 users, but at least one: 1000 users give 40, 10 users give 1. The
    // minimum also keeps i % departments below from dividing by zero.
    if (users > 0 && departments <= 0)
        departments = std::max(1, users / 25);
    const double now = NowUTC();

    qint64 firstDepartment = 1;
    {
        // On an empty table MAX is NULL and COALESCE turns it into 0, so numbering starts at 1;
        // with a highest id of 12 it starts at 13.
        SqlQuery query = store.Db().Prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM departments");
        if (query.Next())
            firstDepartment = query.Int64(0);
    }
    // A tree four wide: the first is at the top level, department k under department
    // (k - 2) / 4 + 1 of this batch.
    for (int k = 1; k <= departments; ++k) {
        // With firstDepartment 1, departments 2 to 5 go under 1 and departments 6 to 9 under 2.
        // The parent's id is always lower than the child's, so it has been added by then.
        const qint64 parent = k == 1 ? 0 : firstDepartment + (k - 2) / 4;
        store.AddDepartment(firstDepartment + k - 1,
                            QStringLiteral("部门%1").arg(k, 4, 10, QChar(u'0')), parent, 1000 + k);
    }
    // A batch of departments alone is allowed; the code below needs at least one user, since it
    // reads ids[0].
    if (users <= 0)
        return;

    static const char16_t surnames[] = u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗";
    static const char16_t *const givenNames[] = {
        u"伟", u"芳",   u"娜",   u"敏", u"静", u"丽", u"强", u"磊",   u"军",   u"洋",
        u"勇", u"艳",   u"杰",   u"娟", u"涛", u"明", u"超", u"秀兰", u"霞",   u"平",
        u"刚", u"桂英", u"建华", u"文", u"晨", u"欣", u"宇", u"浩然", u"子涵", u"雨轩"};
    // These must match the tables above. The surname array also holds a terminating zero, which
    // the count of 20 leaves out, and its characters take one UTF-16 unit each, so an index picks
    // a whole surname.
    constexpr int surnameCount = 20;
    constexpr int givenCount = 30;

    // The users share one password, but it is hashed once for each of them, so hashes[i] belongs
    // to user i as in the loader.
    std::vector<QString> passwords(std::size_t(users), QStringLiteral("tolva-demo"));
    const std::vector<PasswordHash> hashes = hashAll(passwords, GeneratedPasswordIterations);
    std::vector<qint32> ids;
    std::vector<qint64> departmentOf;
    ids.reserve(std::size_t(users));
    for (int i = 0; i < users; ++i) {
        NewUser user;
        user.loginName = QStringLiteral("user%1").arg(i + 1, 6, 10, QChar(u'0'));
        user.password = hashes[std::size_t(i)];
        // Deals users out in turn: with 40 departments, users 0, 40 and 80 land in the first one.
        // Users of one department are therefore always a multiple of departments apart.
        const qint64 department = firstDepartment + i % departments;
        user.departId = qint32(department);
        user.position = i + 1;
        // The surname changes with each user and the given name after every 20, so i = 45 takes
        // surname 5 and given name 2. Pairs repeat after 600 users.
        const QString name = QString(QChar(surnames[i % surnameCount]))
                             + QString::fromUtf16(givenNames[(i / surnameCount) % givenCount]);
        user.texts[QStringLiteral("actualname")] = name;
        user.texts[QStringLiteral("nickname")] = name;
        user.texts[QStringLiteral("jobnumber")] =
            QStringLiteral("G%1").arg(i + 1, 6, 10, QChar(u'0'));
        user.texts[QStringLiteral("email")] = user.loginName + QStringLiteral("@example.com");
        user.numbers[QStringLiteral("sex")] = 1 + i % 2;
        const qint32 id = store.AddUser(user, now);
        store.AddFixedContactGroups(id, now);
        ids.push_back(id);
        departmentOf.push_back(department);
    }
    // The first user is a heavy one: up to 2000 contacts spread over my contacts and five
    // groups of his own, the load a sign-in benchmark wants.
    constexpr int heavyContacts = 2000;
    constexpr int heavyGroups = 5;
    // His own groups get the ids 3 to 7, above the fixed groups 0 to 2.
    for (int g = 1; g <= heavyGroups; ++g)
        store.AddContactGroup(ids[0], 2 + g, QStringLiteral("分组%1").arg(g), now);
    for (int other = 1; other < users && other <= heavyContacts; ++other) {
        // Slots run from 0 to 5: contact 1 goes to group 3, contact 5 to group 7, contact 6 to
        // group 0, and contact 7 to group 3 again.
        const int slot = other % (heavyGroups + 1);
        store.AddContact(ids[0], ids[std::size_t(other)], slot == 0 ? 0 : 2 + slot, QString());
    }
    // The others: the next few users of the same department.
    constexpr int contactsEach = 5;
    for (int i = 1; i < users; ++i) {
        for (int step = 1; step <= contactsEach; ++step) {
            // A step of departments stays within the department: with 40 of them, user 3 gets 43,
            // 83, 123, 163 and 203. Users near the end find fewer or none. The 64-bit sum keeps
            // large arguments from overflowing.
            const qint64 other = qint64(i) + qint64(step) * departments;
            if (other >= users)
                break;
            store.AddContact(ids[std::size_t(i)], ids[std::size_t(other)], 0, QString());
        }
    }
    // One group per department, owned by its first user.
    for (int k = 0; k < departments && k < users; ++k) {
        TeamRecord team;
        team.name = QStringLiteral("部门%1群").arg(k + 1, 4, 10, QChar(u'0'));
        team.ownerId = ids[std::size_t(k)];
        team.creatorId = team.ownerId;
        team.createTime = now;
        const qint32 teamId = store.AddTeam(TeamKind::Group, team);
        // Walks the members of department k by the same spacing, beginning with the owner, who is
        // the only manager.
        for (int i = k; i < users; i += departments) {
            TeamMemberRecord member;
            member.userId = ids[std::size_t(i)];
            member.isManager = i == k ? 1 : 0;
            member.joinTime = now;
            store.AddTeamMember(TeamKind::Group, teamId, member);
        }
    }
}

} // namespace tolvaserver
