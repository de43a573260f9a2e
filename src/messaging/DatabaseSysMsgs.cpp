// The system messages of the local history.
#include "messaging/Database.h"

#include "messaging/DatabaseShared.h"

using namespace DatabaseShared;

// ---- System messages ------------------------------------------------------------------------

bool TDatabaseManager::AddSysMsg(qint64 sysmsgid, const QString &title, const QString &category,
                                 const QString &content, const QString &link,
                                 const QString &attachfile, qint16 needreaded, qint16 needfeedback,
                                 TDateTime sendtime)
{
    (void)sendtime;
    return Guard(dbSysMsgs, "AddSysMsg", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral(
                          "INSERT INTO SYSMSGS (SYSMSGID, TITLE, CATEGORY, CONTENT, LINK, "
                          "ATTACHFILE, NEEDREADED, NEEDFEEDBACK, READED, FEEDBACK, FEEDBACKTEXT, "
                          "SENDTIME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, '', ?)"));
        q.Add(sysmsgid).Add(title).Add(category).Add(EncryptContent(content)).Add(link);
        q.Add(attachfile).Add(int(needreaded)).Add(int(needfeedback)).Add(NowText());
        q.Run();
        return true;
    });
}

int TDatabaseManager::GetSysMsgs(int pagesize, int pageindex, QList<TDB_SysMsg> &ASysMsgs,
                                 int &maxpageindex)
{
    int appended = 0;
    Guard(dbSysMsgs, "GetSysMsgs", [&](SqlConnection &c) {
        CheckPageSize(pagesize);
        qint64 count = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT count(*) FROM SYSMSGS"));
            q.Next();
            count = q.Int64(0);
        }
        maxpageindex = std::max<int>(1, int((count + pagesize - 1) / pagesize));
        if (pageindex <= 0)
            pageindex = maxpageindex;
        SqlQuery q(c, QStringLiteral("SELECT SYSMSGID, TITLE, CATEGORY, CONTENT, LINK, "
                                     "ATTACHFILE, NEEDREADED, NEEDFEEDBACK, READED, FEEDBACK, "
                                     "FEEDBACKTEXT, SENDTIME FROM SYSMSGS%1 LIMIT ? OFFSET ?")
                          .arg(kAscending));
        q.Add(qint64(pagesize)).Add(qint64(pagesize) * (pageindex - 1));
        while (q.Next()) {
            TDB_SysMsg row;
            row.SysMsgId = q.Int64(0);
            row.Title = q.Text(1);
            row.Category = q.Text(2);
            row.Content = DecryptContent(q.Text(3));
            row.Link = q.Text(4);
            row.Attachfile = q.Text(5);
            row.NeedReaded = qint16(q.Int(6));
            row.NeedFeedback = qint16(q.Int(7));
            row.Readed = qint16(q.Int(8));
            row.Feedback = qint16(q.Int(9));
            row.FeedbackText = q.Text(10);
            row.SendTime = StdStrToDateTime(q.Text(11));
            ASysMsgs.append(row);
            ++appended;
        }
    });
    return appended;
}

int TDatabaseManager::GetUnReadSysMsgCount()
{
    return Guard(dbSysMsgs, "GetUnReadSysMsgCount", 0, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT count(*) FROM SYSMSGS "
                                     "WHERE NEEDREADED = 1 AND READED <> 1"));
        q.Next();
        return q.Int(0);
    });
}

bool TDatabaseManager::SysMsgReaded(qint64 sysmsgid)
{
    return Guard(dbSysMsgs, "SysMsgReaded", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("UPDATE SYSMSGS SET READED = 1 WHERE SYSMSGID = ?1"));
        q.Bind(1, sysmsgid).Run();
        return true;
    });
}

bool TDatabaseManager::RemoveSysMsg(qint64 sysmsgid)
{
    return Guard(dbSysMsgs, "RemoveSysMsg", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("DELETE FROM SYSMSGS WHERE SYSMSGID = ?1"));
        q.Bind(1, sysmsgid).Run();
        return true;
    });
}

bool TDatabaseManager::ClearSysMsgs()
{
    return Guard(dbSysMsgs, "ClearSysMsgs", false, [&](SqlConnection &c) {
        c.Execute(QStringLiteral("DELETE FROM SYSMSGS"));
        return true;
    });
}
