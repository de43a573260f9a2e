// The product's web pages that the client links to (home page, forum, bug report, account
// registration, forgotten password, user centre): on the stand-in server each is a small page
// of its own. The registration page creates an account and hands its id to the client's
// window by navigating to "about:success_" and the id; the recovery page says that the
// administrator sets new passwords and closes the window with "about:failure".
#include "HttpService.h"
#include "OrgStore.h"
#include "Passwords.h"
#include "Server.h"
#include "ServerState.h"

#include "core/FieldLimits.h"
#include "core/PasswordRule.h"
#include "platform/HttpEndpoint.h"

#include <QHash>

#include <chrono>
#include <mutex>
#include <string>

namespace tolvaserver {

namespace {

struct ProductPage {
    const char *path;
    const char *title;
    const char *text;
};

const ProductPage pages[] = {
    {"/", "Tolva",
     "This is the Tolva stand-in server. Its web pages stand in for the product's site: "
     "home page, forum and bug reports."},
    {"/forum/topic/30/1.html", "Forum", "The stand-in server keeps no forum."},
    {"/user/center/index.html", "User centre",
     "Faces and profiles are changed in the program's own profile window."},
};

std::string pageHtml(const ProductPage &page)
{
    return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + page.title
           + "</title></head>\n<body><h1>" + page.title + "</h1>\n<p>" + page.text
           + "</p></body></html>\n";
}

// The service matches paths as regular expressions: a dot must match only itself.
QString exactPath(const char *path)
{
    return QRegularExpression::escape(QString::fromLatin1(path));
}

// ---- registration ----------------------------------------------------------------------

constexpr const char *RegisterPath = "/usercenter/register_embed.php";
constexpr const char *ForgetPath = "/usercenter/forgetpwd_embed.php";
// Accounts a single address may create an hour.
constexpr int RegistrationsPerHour = 10;
const int MaxAccountLength = MaxFieldLength(TTextField::LoginName);
const int MaxNickNameLength = MaxFieldLength(TTextField::NickName);

std::string escapeHtml(const QString &text)
{
    return text.toHtmlEscaped().toStdString();
}

std::string registerForm(const QString &error, const QString &account, const QString &nickname)
{
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>注册帐号</title>"
        "<style>body{font-family:sans-serif;margin:24px;color:#1F232B}"
        "label{display:block;margin-top:10px}input{width:260px;padding:4px}"
        ".error{color:#E5484D}button{margin-top:16px;padding:4px 18px}</style></head>\n"
        "<body><h2>注册帐号</h2>\n";
    if (!error.isEmpty())
        html += "<p class=\"error\" id=\"error\">" + escapeHtml(error) + "</p>\n";
    html += "<form method=\"post\" action=\"" + std::string(RegisterPath)
            + "\">"
              "<label>帐号 <input name=\"account\" id=\"account\" maxlength=\""
            + std::to_string(MaxAccountLength) + "\" value=\"" + escapeHtml(account)
            + "\"></label>"
              "<label>昵称 <input name=\"nickname\" id=\"nickname\" maxlength=\""
            + std::to_string(MaxNickNameLength) + "\" value=\"" + escapeHtml(nickname)
            + "\"></label>"
              // No maximum length on the passwords: the browser would cut a pasted one
              // counting its blanks; the rule below tells what is wrong with it instead.
              "<label>密码 <input name=\"password\" id=\"password\" type=\"password\">"
              "</label>"
              "<label>确认密码 <input name=\"confirm\" id=\"confirm\" type=\"password\">"
              "</label>"
              "<button type=\"submit\" id=\"submit\">注册</button></form>\n</body></html>\n";
    return html;
}

// Letters, digits and "_", starting with a letter: never a number, which would read as an id.
bool validAccount(const QString &account)
{
    if (account.isEmpty() || account.size() > MaxAccountLength || !account[0].isLetter()
        || account[0].unicode() > 127)
        return false;
    return std::all_of(account.begin(), account.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_');
    });
}

std::mutex registrationLock;
// The creation times of the last hour's accounts, by the address that made them.
QHash<QString, std::vector<std::chrono::steady_clock::time_point>> &registrations()
{
    static QHash<QString, std::vector<std::chrono::steady_clock::time_point>> made;
    return made;
}

bool mayRegister(const QString &address)
{
    std::lock_guard guard(registrationLock);
    auto &times = registrations()[address];
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(times, [&](auto time) { return now - time > std::chrono::hours(1); });
    return int(times.size()) < RegistrationsPerHour;
}

void registered(const QString &address)
{
    std::lock_guard guard(registrationLock);
    registrations()[address].push_back(std::chrono::steady_clock::now());
}

QString formValue(const THttpRequest &request, const char *name)
{
    return request.Param(QString::fromLatin1(name));
}

void onRegister(Server &server, const THttpRequest &request, THttpResponse &response)
{
    const QString account = formValue(request, "account").trimmed();
    const QString nickname = KeptFieldText(formValue(request, "nickname"));
    // The client's rule for a new password: what its login window can send, and what the
    // stored digest can tell apart.
    const QString password = NormalPassword(formValue(request, "password"));
    const QString address = request.RemoteAddress;
    const auto refuse = [&](const QString &error) {
        response.SetContent(QByteArray::fromStdString(registerForm(error, account, nickname)),
                            "text/html; charset=utf-8");
    };
    if (!validAccount(account))
        return refuse(QStringLiteral("帐号须以字母开头，由字母、数字或下划线组成，最多%1个字符。")
                          .arg(MaxAccountLength));
    // A nickname is refused rather than cut: the account shows what was typed.
    if (FieldTooLong(TTextField::NickName, nickname))
        return refuse(QStringLiteral("昵称最多%1个字符。").arg(MaxNickNameLength));
    if (password.isEmpty())
        return refuse(QStringLiteral("请输入密码。"));
    if (const TPasswordFault fault = NewPasswordFault(password); fault != TPasswordFault::pfNone)
        return refuse(PasswordFaultText(fault));
    if (password != NormalPassword(formValue(request, "confirm")))
        return refuse(QStringLiteral("两次输入的密码不一样。"));
    if (!mayRegister(address))
        return refuse(QStringLiteral("注册过于频繁，请稍后再试。"));
    // The slow hash is made before the store is taken.
    const PasswordHash hash = HashPassword(password);
    qint32 id = 0;
    server.RunExclusive([&] {
        OrgStore &store = ServerState::Store();
        if (store.FindUserByAccount(account))
            return;
        NewUser user;
        user.loginName = account;
        user.password = hash;
        user.texts[QStringLiteral("nickname")] = nickname.isEmpty() ? account : nickname;
        const double now = NowUTC();
        id = store.AddUser(user, now);
        store.AddFixedContactGroups(id, now);
    });
    if (id == 0)
        return refuse(QStringLiteral("该帐号已被注册。"));
    registered(address);
    ServerLog(QStringLiteral("http: account %1 registered as user %2 from %3")
                  .arg(account)
                  .arg(id)
                  .arg(address));
    response.SetHeader("Cache-Control", "no-store");
    response.SetContent(QByteArray("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>"
                                   "<body><p>注册成功。</p><script>location.href = "
                                   "\"about:success_")
                            + QByteArray::number(id) + "\";</script></body></html>\n",
                        "text/html; charset=utf-8");
}

const std::string forgetPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>找回密码</title>"
    "<style>body{font-family:sans-serif;margin:24px;color:#1F232B}</style></head>\n"
    "<body><h2>找回密码</h2><p>本服务器的密码由管理员设置，请与系统管理员联系。</p>"
    "<p><a id=\"close\" href=\"about:failure\">关闭</a></p></body></html>\n";

void addRoutes(THttpEndpoint &http, Server &server)
{
    for (const ProductPage &page : pages) {
        const QByteArray html = QByteArray::fromStdString(pageHtml(page));
        http.Route("GET", exactPath(page.path),
                   [html](const THttpRequest &, THttpResponse &response) {
                       response.SetContent(html, "text/html; charset=utf-8");
                   });
    }
    http.Route("GET", exactPath(RegisterPath), [](const THttpRequest &, THttpResponse &response) {
        response.SetContent(QByteArray::fromStdString(registerForm({}, {}, {})),
                            "text/html; charset=utf-8");
    });
    http.Route("POST", exactPath(RegisterPath),
               [&server](const THttpRequest &request, THttpResponse &response) {
                   onRegister(server, request, response);
               });
    http.Route("GET", exactPath(ForgetPath), [](const THttpRequest &, THttpResponse &response) {
        response.SetContent(QByteArray::fromStdString(forgetPage), "text/html; charset=utf-8");
    });
}

const HttpRouteRegistration productRoutes(addRoutes);

} // namespace

} // namespace tolvaserver
