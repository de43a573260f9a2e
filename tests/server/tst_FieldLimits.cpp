// Every field of the limits table that the server keeps, sent directly by a raw client signed
// in as test01 with each case of tests/common/FieldCases.h: a text of the field's limit is kept
// whole, framed in blanks it is kept without them; one character more is refused with
// ErrorFieldTooLong, anything but a number in a telephone number's field with
// ErrorFieldNotTelephone, and the state file is not changed at all (no field of the request,
// no count, nothing) - the server never cuts.
#include "common/FieldCases.h"
#include "common/RawClient.h"
#include "common/TestServer.h"
#include "common/VisitorPage.h"

#include "core/FieldLimits.h"
#include "sql/SqlConnection.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using F = TTextField;
using TBuild = std::function<QByteArray(const QString &AText)>;

// One request that carries a field, and whether the server keeps the text (a search key is
// only compared). A request the server answers, when it takes it, with a document of another
// name than its acknowledgement names that document.
struct TProbe {
    QString Caption;
    TBuild Build;
    bool Kept = true;
    QString Taken;
};

// A text of ALength characters that no other probe writes.
QString TextOf(int ALength, int ASeed)
{
    QString text;
    for (int i = 0; i < ALength; ++i)
        text += QChar(char16_t(0x4E00 + (ASeed * 97 + i) % 4000));
    return text;
}

// The particulars' node names on the wire, for the fields that have one there.
const std::map<F, const char *> &ParticularNodes()
{
    static const std::map<F, const char *> nodes{
        {F::NickName, "nickname"},
        {F::ActualName, "actualname"},
        {F::Signature, "signature"},
        {F::Introduction, "introduction"},
        {F::Homepage, "homepage"},
        {F::ZipCode, "zipcode"},
        {F::Address, "address"},
        {F::Telephone, "telephone"},
        {F::TelephoneShort, "telephone_short"},
        {F::Telephone2, "telephone2"},
        {F::Telephone2Short, "telephone2_short"},
        {F::Mobile, "mobile"},
        {F::MobileShort, "mobile_short"},
        {F::Mobile2, "mobile2"},
        {F::Mobile2Short, "mobile2_short"},
        {F::Fax, "fax"},
        {F::QQ, "qq"},
        {F::Weixin, "weixin"},
        {F::Weibo, "weibo"},
        {F::Email, "email"},
        {F::RoomName, "roomname"},
        {F::RoomNumber, "roomnumber"},
        {F::IdNumber, "idnumber"},
        {F::CarNumber, "carnumber"},
        {F::Description, "description"},
    };
    return nodes;
}

// The fields a user's own profile holds, and those of an address-list entry.
const QSet<F> ProfileFields{F::NickName,   F::ActualName,      F::Signature, F::Introduction,
                            F::Homepage,   F::Address,         F::Telephone, F::TelephoneShort,
                            F::Telephone2, F::Telephone2Short, F::Mobile,    F::MobileShort,
                            F::Mobile2,    F::Mobile2Short,    F::Fax,       F::QQ,
                            F::Weixin,     F::Weibo,           F::Email,     F::RoomName,
                            F::RoomNumber, F::IdNumber,        F::CarNumber};
const char *const EntryTexts[] = {
    "zipcode",   "address",      "telephone", "telephone_short", "telephone2", "telephone2_short",
    "mobile",    "mobile_short", "mobile2",   "mobile2_short",   "fax",        "qq",
    "weixin",    "weibo",        "email",     "roomname",        "roomnumber", "idnumber",
    "carnumber", "description"};

// A new address-list entry with the text in ANode (a name of its own otherwise).
QByteArray Entry(const char *ANode, const QString &AText)
{
    std::vector<RequestField> fields{
        {"categoryid", 0}, {"actualname", QStringLiteral("某人")}, {"sex", 1}, {"age", -1}};
    for (const char *node : EntryTexts)
        fields.emplace_back(QLatin1String(node), QString());
    for (RequestField &field : fields)
        if (field.name == QLatin1String(ANode))
            field.text = AText;
    return Request(QStringLiteral("AddressList.AddAddrLstItem"), fields);
}

QByteArray Team(const char *AKind, const char *ANameNode, const QString &AName,
                const QString &AIntroduction, const QString &ANotice)
{
    return Request(QLatin1String(AKind) + QStringLiteral(".Add") + QLatin1String(AKind).chopped(1),
                   {{QLatin1String(ANameNode), AName},
                    {"introduction", AIntroduction},
                    {"notice", ANotice},
                    {"joinsetting", 1},
                    {"members", ""}});
}

QByteArray Card(const char *ANode, const QString &AText)
{
    std::vector<RequestField> fields{
        {"groupid", 102},       {"memberid", 10001},   {"msghintsetting", 0},
        {"modifycardbymng", 1}, {"card_name", "名片"}, {"card_sex", 0},
        {"card_number", ""},    {"card_email", ""},    {"card_remark", ""}};
    for (RequestField &field : fields)
        if (field.name == QLatin1String(ANode))
            field.text = AText;
    return Request(QStringLiteral("Groups.ModifyGroupMember"), fields);
}

QByteArray WebApp(const char *ANode, const QString &AText)
{
    std::vector<RequestField> fields{
        {"appname", "应用"},    {"category", "分类"},
        {"introduction", ""},   {"appurl", "http://intranet.example.com/"},
        {"method", 0},          {"postdata", ""},
        {"popup", 0},           {"clientwebbrowser", 0},
        {"webbrowserwidth", 0}, {"webbrowserheight", 0},
        {"shortcut", 0}};
    for (RequestField &field : fields)
        if (field.name == QLatin1String(ANode))
            field.text = AText;
    return Request(QStringLiteral("WebApps.AddWebApp"), fields);
}

QByteArray Search(const char *ANode, const QString &AText)
{
    std::vector<RequestField> fields{{"param_userid", -1}};
    for (const char *node : {"param_username", "param_nickname", "param_actualname",
                             "param_departname", "param_jobnumber"})
        fields.emplace_back(QLatin1String(node), node == QByteArray(ANode) ? AText : QString());
    for (const char *node : {"param_country", "param_province", "param_city", "param_area",
                             "param_sex", "param_age", "param_online"})
        fields.emplace_back(QLatin1String(node), -1);
    fields.emplace_back("pagesize", 15);
    fields.emplace_back("pageindex", 1);
    return Request(QStringLiteral("Search.SearchUsers"), fields);
}

// Every request of the protocol that carries the field.
std::vector<TProbe> ProbesOf(F AField, qint32 AVisitor)
{
    std::vector<TProbe> probes;
    const auto add = [&](const char *ACaption, TBuild ABuild, bool AKept = true) {
        probes.push_back({QString::fromUtf8(ACaption), std::move(ABuild), AKept, {}});
    };
    // A web application added is answered with the user's list of them.
    const auto webApp = [&](const char *ANode) {
        add("WebApps.AddWebApp", [ANode](const QString &t) { return WebApp(ANode, t); });
        probes.back().Taken = QStringLiteral("WebApps.GetUserWebApps[ACK]");
    };
    if (const auto node = ParticularNodes().find(AField); node != ParticularNodes().end()) {
        const char *name = node->second;
        if (ProfileFields.contains(AField))
            add("Users.ChangeUserInfo", [name](const QString &t) {
                return Request(QStringLiteral("Users.ChangeUserInfo"), {{QLatin1String(name), t}});
            });
        if (AField == F::ActualName || AField == F::ZipCode || AField == F::Description
            || (ProfileFields.contains(AField) && AField != F::NickName && AField != F::Signature
                && AField != F::Introduction && AField != F::Homepage))
            add("AddressList.AddAddrLstItem", [name](const QString &t) { return Entry(name, t); });
    }
    const auto join = [](const QString &AQuestion, const QString &AAnswer) {
        return Request(QStringLiteral("Users.UpdateUserJoinSetting"), {{"onlyfindmebyid", 0},
                                                                       {"joinsetting", 3},
                                                                       {"joinquestion", AQuestion},
                                                                       {"joinanswer", AAnswer}});
    };
    switch (AField) {
    case F::Signature:
        add("Users.ChangeSignature", [](const QString &t) {
            return Request(QStringLiteral("Users.ChangeSignature"), {{"signature", t}});
        });
        break;
    case F::JoinQuestion:
        add("Users.UpdateUserJoinSetting", [join](const QString &t) { return join(t, "答"); });
        break;
    case F::JoinAnswer:
        add("Users.UpdateUserJoinSetting", [join](const QString &t) { return join("问", t); });
        add(
            "Search.ValidateUserJoinQuestion",
            [](const QString &t) {
                return Request(QStringLiteral("Search.ValidateUserJoinQuestion"),
                               {{"userid", 10002},
                                {"joinsetting", 3},
                                {"joinquestion", ""},
                                {"joinanswer", t}});
            },
            false);
        break;
    case F::ContactGroupName:
        add("Contacts.AddContactGroup", [](const QString &t) {
            return Request(QStringLiteral("Contacts.AddContactGroup"), {{"contactgroupname", t}});
        });
        add("Contacts.ChangeContactGroupName", [](const QString &t) {
            return Request(QStringLiteral("Contacts.ChangeContactGroupName"),
                           {{"contactgroupid", 3}, {"contactgroupname", t}});
        });
        break;
    case F::RemarkName:
        add("Contacts.ChangeContactRemarkName", [](const QString &t) {
            return Request(QStringLiteral("Contacts.ChangeContactRemarkName"),
                           {{"contactid", 10003}, {"remarkname", t}});
        });
        // Each case adds another user, who is no contact yet: an added contact's remark is
        // changed by its own request.
        add("Contacts.AddContact", [](const QString &t) {
            static const qint32 strangers[] = {10004, 10009, 10010, 10011, 10012, 10013, 10014};
            static std::size_t next = 0;
            return Request(QStringLiteral("Contacts.AddContact"),
                           {{"contactgroupid", 1},
                            {"contactid", strangers[next++ % std::size(strangers)]},
                            {"remarkname", t}});
        });
        break;
    case F::TeamName:
        add("Groups.AddGroup",
            [](const QString &t) { return Team("Groups", "groupname", t, "", ""); });
        add("Rooms.AddRoom",
            [](const QString &t) { return Team("Rooms", "roomname", t, "", ""); });
        break;
    case F::TeamIntroduction:
        add("Groups.AddGroup",
            [](const QString &t) { return Team("Groups", "groupname", "群", t, ""); });
        break;
    case F::TeamNotice:
        add("Rooms.AddRoom",
            [](const QString &t) { return Team("Rooms", "roomname", "讨论组", "", t); });
        break;
    case F::CardName:
        add("Groups.ModifyGroupMember", [](const QString &t) { return Card("card_name", t); });
        break;
    case F::CardNumber:
        add("Groups.ModifyGroupMember", [](const QString &t) { return Card("card_number", t); });
        break;
    case F::CardEmail:
        add("Groups.ModifyGroupMember", [](const QString &t) { return Card("card_email", t); });
        break;
    case F::CardRemark:
        add("Groups.ModifyGroupMember", [](const QString &t) { return Card("card_remark", t); });
        break;
    case F::AddrLstCategoryName:
        add("AddressList.AddAddrLstCategory", [](const QString &t) {
            return Request(QStringLiteral("AddressList.AddAddrLstCategory"),
                           {{"categoryname", t}, {"parentcategoryid", 0}});
        });
        break;
    case F::VisitorRemarkName:
        add("WebVisitors.ChangeWebVisitorRemarkName", [AVisitor](const QString &t) {
            return Request(QStringLiteral("WebVisitors.ChangeWebVisitorRemarkName"),
                           {{"visitorid", AVisitor}, {"remarkname", t}});
        });
        break;
    case F::VisitorRemarkText:
        add("WebVisitors.ChangeWebVisitorRemarkText", [AVisitor](const QString &t) {
            return Request(QStringLiteral("WebVisitors.ChangeWebVisitorRemarkText"),
                           {{"visitorid", AVisitor}, {"remarktext", t}});
        });
        break;
    case F::JoinMessage:
        add("Search.SendJoinRequest", [](const QString &t) {
            return Request(QStringLiteral("Search.SendJoinRequest"),
                           {{"userid", 10008}, {"content", t}});
        });
        break;
    case F::SearchKey:
        for (const char *node : {"param_username", "param_nickname", "param_actualname",
                                 "param_departname", "param_jobnumber"})
            add(
                node, [node](const QString &t) { return Search(node, t); }, false);
        add(
            "param_groupname",
            [](const QString &t) {
                return Request(QStringLiteral("Search.SearchGroups"), {{"searchtype", 2},
                                                                       {"param_groupid", -1},
                                                                       {"param_groupname", t},
                                                                       {"pagesize", 15},
                                                                       {"pageindex", 1}});
            },
            false);
        break;
    case F::WebAppName:
        webApp("appname");
        break;
    case F::WebAppCategory:
        webApp("category");
        break;
    case F::WebAppIntroduction:
        webApp("introduction");
        break;
    case F::WebAppAddress:
        webApp("appurl");
        break;
    case F::WebAppPostData:
        webApp("postdata");
        break;
    default:
        break;
    }
    return probes;
}

class KeptFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        User = std::make_unique<RawClient>(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(User->SignedIn());
        VisitorPage page(Server.ServicePort(QStringLiteral("http")));
        ASSERT_TRUE(page.Begin());
        Visitor = page.Id;
        TSqlConnectionParams params;
        params.Plain = true;
        params.ExclusiveLocking = false;
        State = std::make_unique<SqlConnection>(Data.filePath(QStringLiteral("state.db")),
                                                QByteArray(), params);
    }

    // Every row of every table, as text: what a request that is refused must leave as it is.
    QStringList Rows()
    {
        QStringList rows;
        SqlQuery tables = State->Prepare(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        while (tables.Next()) {
            // Every column quoted (texts in single quotes); the names are the server's own.
            const QString table = tables.Text(0);
            QStringList columns;
            SqlQuery info = State->Prepare(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
            while (info.Next())
                columns << QStringLiteral("quote(\"%1\")").arg(info.Text(1));
            SqlQuery rowsOf =
                State->Prepare(QStringLiteral("SELECT %1 FROM \"%2\"")
                                   .arg(columns.join(QStringLiteral(" || ',' || ")), table));
            while (rowsOf.Next())
                rows << table + u':' + rowsOf.Text(0);
        }
        return rows;
    }
    bool Holds(const QString &AText) { return Rows().filter(AText).size() > 0; }

    QTemporaryDir Data;
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--data"), Data.filePath(QStringLiteral("state.db"))}};
    std::unique_ptr<RawClient> User;
    qint32 Visitor = 0;
    std::unique_ptr<SqlConnection> State;
};

TEST_F(KeptFields, EveryKeptFieldReadsEachCaseByItsOneRule)
{
    int seed = 0;
    for (const TFieldLimit &limit : FieldLimits()) {
        if (limit.Store == TFieldStore::Local)
            continue;
        const std::vector<TProbe> probes = ProbesOf(limit.Field, Visitor);
        // A field the server keeps is carried by some request; a new one needs its probe here.
        EXPECT_FALSE(probes.empty()) << limit.Caption;
        for (const TProbe &probe : probes) {
            for (const FieldCases::TCase &c : FieldCases::Of(limit.Field, seed += 7)) {
                SCOPED_TRACE(QStringLiteral("%1 (%2) by %3: %4")
                                 .arg(QString::fromUtf8(limit.Caption))
                                 .arg(limit.MaxLength)
                                 .arg(probe.Caption, QString::fromUtf8(c.Label))
                                 .toStdString());
                if (c.Fault == TFieldFault::None) {
                    if (probe.Taken.isEmpty()) {
                        EXPECT_EQ(User->Code(probe.Build(c.Typed)), 0);
                    } else {
                        EXPECT_TRUE(User->Exchange(probe.Build(c.Typed), probe.Taken));
                    }
                    // Kept as the field keeps it: without the blanks at its ends, and never
                    // with them.
                    if (probe.Kept) {
                        EXPECT_TRUE(Holds(u'\'' + c.Kept + u'\''));
                    }
                    continue;
                }
                // Refused with the field's own code, and nothing of the request is kept.
                const QStringList before = Rows();
                EXPECT_EQ(User->Code(probe.Build(c.Typed)), FieldRefusalCode(c.Fault));
                EXPECT_EQ(Rows(), before);
            }
        }
    }
}

// Blanks at the ends are no part of the text: a text of the limit framed in blanks is kept
// whole, without them, as the client sends it.
TEST_F(KeptFields, BlanksAtTheEndsDoNotCount)
{
    const QString signature = TextOf(MaxFieldLength(F::Signature), 7);
    EXPECT_EQ(User->Code(Request(QStringLiteral("Users.ChangeSignature"),
                                 {{"signature", "  " + signature + "  "}})),
              0);
    EXPECT_TRUE(Holds(u'\'' + signature + u'\''));
}

} // namespace
