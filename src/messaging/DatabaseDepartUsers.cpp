// The department-user cache of the local history: its personal columns are enciphered.
#include "messaging/Database.h"

#include "messaging/DatabaseShared.h"

using namespace DatabaseShared;

// ---- Department-user cache ------------------------------------------------------------------

namespace {

// The statements over kDepartUserColumns: the insert binds USERID first, the update binds it
// last, and both bind the other free columns in table order.
const QString &DepartUserInsertSql()
{
    static const QString sql = [] {
        QStringList names, values;
        for (const TDepartUserColumn &column : kDepartUserColumns) {
            names << QString::fromLatin1(column.Name);
            values << QString::fromLatin1(column.Fixed ? column.Fixed : "?");
        }
        return QStringLiteral("INSERT INTO DMsgTheme (%1) VALUES (%2)")
            .arg(names.join(", "), values.join(", "));
    }();
    return sql;
}

const QString &DepartUserUpdateSql()
{
    static const QString sql = [] {
        QStringList sets;
        for (const TDepartUserColumn &column : kDepartUserColumns) {
            if (qstrcmp(column.Name, "USERID") != 0)
                sets << QStringLiteral("%1 = %2").arg(QString::fromLatin1(column.Name),
                                                      column.Fixed ? column.Fixed : "?");
        }
        return QStringLiteral("UPDATE DMsgTheme SET %1 WHERE USERID = ?").arg(sets.join(", "));
    }();
    return sql;
}

} // namespace

bool TDatabaseManager::WriteDepartUser(bool insert, int userid, const QString &username,
                                       qint16 usertype, const QString &nickname,
                                       const QString &signature, const QString &actualname,
                                       TUserSex sex, const QStringList &phones, qint64 departid,
                                       const QString &departname, const QString &facefile,
                                       const QString &photofile, TLoginStatus loginstatus,
                                       int userposition, const QString &modifytime)
{
    const char *method = insert ? "AddDepartUser" : "ModifyDepartUser";
    return Guard(dbDepartUsers, method, false, [&](SqlConnection &c) {
        SqlQuery q(c, insert ? DepartUserInsertSql() : DepartUserUpdateSql());
        if (insert)
            q.Add(userid);
        q.Add(username).Add(int(usertype)).Add(EncryptPersonal(nickname)).Add(signature);
        q.Add(EncryptPersonal(actualname)).Add(int(sex));
        for (const QString &phone : phones)
            q.Add(EncryptPersonal(phone));
        q.Add(departid).Add(EncryptPersonal(departname)).Add(facefile).Add(photofile);
        q.Add(int(loginstatus)).Add(userposition).Add(modifytime);
        if (!insert)
            q.Add(userid);
        q.Run();
        return true;
    });
}

bool TDatabaseManager::AddDepartUser(
    int userid, const QString &username, qint16 usertype, const QString &nickname,
    const QString &signature, const QString &actualname, TUserSex sex, const QString &telephone,
    const QString &telephone_short, const QString &telephone2, const QString &telephone2_short,
    const QString &mobile, const QString &mobile_short, const QString &mobile2,
    const QString &mobile2_short, qint64 departid, const QString &departname,
    const QString &facefile, const QString &photofile, TLoginStatus loginstatus, int userposition,
    TDateTime modifytime)
{
    // A new row is stamped with the moment it is cached.
    (void)modifytime;
    return WriteDepartUser(true, userid, username, usertype, nickname, signature, actualname, sex,
                           {telephone, telephone_short, telephone2, telephone2_short, mobile,
                            mobile_short, mobile2, mobile2_short},
                           departid, departname, facefile, photofile, loginstatus, userposition,
                           NowText());
}

bool TDatabaseManager::ModifyDepartUser(
    int userid, const QString &username, qint16 usertype, const QString &nickname,
    const QString &signature, const QString &actualname, TUserSex sex, const QString &telephone,
    const QString &telephone_short, const QString &telephone2, const QString &telephone2_short,
    const QString &mobile, const QString &mobile_short, const QString &mobile2,
    const QString &mobile2_short, qint64 departid, const QString &departname,
    const QString &facefile, const QString &photofile, TLoginStatus loginstatus, int userposition,
    TDateTime modifytime)
{
    return WriteDepartUser(false, userid, username, usertype, nickname, signature, actualname, sex,
                           {telephone, telephone_short, telephone2, telephone2_short, mobile,
                            mobile_short, mobile2, mobile2_short},
                           departid, departname, facefile, photofile, loginstatus, userposition,
                           DateTimeToStdStr(modifytime));
}

bool TDatabaseManager::DepartUserExists(int userid)
{
    return Guard(dbDepartUsers, "DepartUserExists", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT 1 FROM DMsgTheme WHERE USERID = ?1"));
        q.Bind(1, userid);
        return q.Next();
    });
}

bool TDatabaseManager::ClearDepartUsers()
{
    return Guard(dbDepartUsers, "ClearDepartUsers", false, [&](SqlConnection &c) {
        c.Execute(QStringLiteral("DELETE FROM DMsgTheme"));
        return true;
    });
}
