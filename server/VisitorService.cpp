// The visitor road of the HTTP service: a small chat page for the organisation's web site
// ("/webvisitor") and the requests it makes. A visitor who opens the page begins a visit;
// what he writes reaches the signed-in receptionists, and their answers come back to the
// page, which asks for new messages every second. The visitor is known by a random key the
// page keeps, so a returning visitor counts as one visitor with another visit. A visit whose
// page has not been heard of for a minute (it was closed without saying so) ends.
#include "HttpService.h"
#include "Server.h"
#include "WebSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/HttpEndpoint.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tolvaserver {

namespace {

constexpr int MaxContent = 2000;

// The program's emotions: the code a message carries, the emoji its picture is drawn from and
// its name, in the order the program matches them (an earlier code wins).
struct VisitorEmotion {
    const char16_t *code;
    const char32_t *emoji;
    const char *name;
};
const VisitorEmotion emotions[] = {
#include "server/VisitorEmotions.inc"
};

// A message as the visitor's page shows it: its text, and each emotion code of the program's
// as its emoji with the emotion's name, found as the program finds them (any letter case). A
// code the program does not know stays text, as the program shows it. "text" is the whole as
// one line of readable text.
struct ShownContent {
    QJsonArray parts;
    QString text;
};

ShownContent shownContent(const QString &content)
{
    ShownContent shown;
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty())
            shown.parts.append(QJsonObject{{QStringLiteral("text"), run}});
        run.clear();
    };
    for (qsizetype i = 0; i < content.size();) {
        const VisitorEmotion *found = nullptr;
        for (const VisitorEmotion &emotion : emotions) {
            if (QStringView(content).mid(i).startsWith(QStringView(emotion.code),
                                                       Qt::CaseInsensitive)) {
                found = &emotion;
                break;
            }
        }
        if (!found) {
            run += content.at(i);
            shown.text += content.at(i);
            ++i;
            continue;
        }
        flush();
        const QString emoji = QString::fromUcs4(found->emoji);
        shown.parts.append(QJsonObject{{QStringLiteral("emotion"), emoji},
                                       {QStringLiteral("name"), QString::fromUtf8(found->name)}});
        shown.text += emoji;
        i += QStringView(found->code).size();
    }
    flush();
    return shown;
}

// When each visit's page was last heard of; a worker ends the visits gone silent.
class VisitWatch {
public:
    void Start(Server &server)
    {
        std::lock_guard guard(FLock);
        if (FThread.joinable())
            return;
        FServer = &server;
        FStopping = false;
        FThread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        {
            std::lock_guard guard(FLock);
            FStopping = true;
        }
        FChanged.notify_all();
        if (FThread.joinable())
            FThread.join();
        FLastSeen.clear();
    }
    void Heard(qint32 visitorId)
    {
        std::lock_guard guard(FLock);
        FLastSeen[visitorId] = std::chrono::steady_clock::now();
    }
    void Forget(qint32 visitorId)
    {
        std::lock_guard guard(FLock);
        FLastSeen.erase(visitorId);
    }
    void SetLapse(std::chrono::milliseconds lapse)
    {
        FLapse = lapse;
        FChanged.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock lock(FLock);
        while (!FStopping) {
            const std::chrono::milliseconds lapse = FLapse;
            FChanged.wait_for(lock, std::min(lapse / 4, std::chrono::milliseconds(1000)));
            if (FStopping)
                return;
            std::vector<qint32> silent;
            const auto now = std::chrono::steady_clock::now();
            for (auto it = FLastSeen.begin(); it != FLastSeen.end();) {
                if (now - it->second >= FLapse.load()) {
                    silent.push_back(it->first);
                    it = FLastSeen.erase(it);
                } else {
                    ++it;
                }
            }
            lock.unlock();
            for (const qint32 visitorId : silent)
                FServer->RunExclusive([&] { WebSite::EndVisit(*FServer, visitorId); });
            lock.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::thread FThread;
    bool FStopping = false;
    Server *FServer = nullptr;
    std::atomic<std::chrono::milliseconds> FLapse{std::chrono::minutes(1)};
    std::map<qint32, std::chrono::steady_clock::time_point> FLastSeen;
};

VisitWatch &watch()
{
    static VisitWatch instance;
    return instance;
}

const char *const page = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>在线咨询</title>
<style>
body { font-family: "Noto Sans CJK SC", "Noto Sans", sans-serif; margin: 0; background: #f4f5f7;
       color: #1f2328; }
header { background: #2f6fde; color: #fff; padding: 12px 16px; font-size: 18px; }
#log { height: 60vh; overflow-y: auto; padding: 12px 16px; }
#log p { max-width: 70%; margin: 8px 0; padding: 8px 12px; border-radius: 6px;
         white-space: pre-wrap; word-break: break-word; }
#log p.me { margin-left: auto; background: #d8e6fd; }
#log p.staff { background: #fff; border: 1px solid #d0d7de; }
form { display: flex; gap: 8px; padding: 12px 16px; border-top: 1px solid #d0d7de; }
#text { flex: 1; padding: 8px; font-size: 15px; border: 1px solid #d0d7de; border-radius: 4px; }
button { padding: 8px 20px; background: #2f6fde; color: #fff; border: 0; border-radius: 4px; }
#state { padding: 0 16px; color: #57606a; font-size: 13px; }
.emotion { font-family: "Noto Color Emoji", sans-serif; font-size: 1.25em; line-height: 1; }
</style>
</head>
<body>
<header>在线咨询</header>
<div id="log" role="log" aria-live="polite"></div>
<p id="state">正在连接……</p>
<form id="form">
<input id="text" maxlength="2000" autocomplete="off" aria-label="输入消息" autofocus>
<button type="submit">发送</button>
</form>
<script>
(function () {
    var key = '';
    try { key = localStorage.getItem('tolva-visitor-key') || ''; } catch (e) {}
    var after = 0;
    var log = document.getElementById('log');
    var state = document.getElementById('state');
    function post(path, data) {
        return fetch(path, { method: 'POST', body: new URLSearchParams(data) })
            .then(function (r) { return r.ok ? r.json() : Promise.reject(r.status); });
    }
    // Text as text, an emotion as its picture with its name for a reader; nothing of a
    // message is ever read as markup.
    function show(m) {
        var p = document.createElement('p');
        p.className = m.fromvisitor ? 'me' : 'staff';
        (m.parts || [{ text: m.content }]).forEach(function (part) {
            if (part.emotion === undefined) {
                p.appendChild(document.createTextNode(part.text));
                return;
            }
            var e = document.createElement('span');
            e.className = 'emotion';
            e.setAttribute('role', 'img');
            e.setAttribute('aria-label', part.name);
            e.title = part.name;
            e.textContent = part.emotion;
            p.appendChild(e);
        });
        log.appendChild(p);
        log.scrollTop = log.scrollHeight;
    }
    function poll() {
        fetch('/webvisitor/messages?key=' + encodeURIComponent(key) + '&after=' + after)
            .then(function (r) { return r.json(); })
            .then(function (d) {
                d.messages.forEach(function (m) { after = Math.max(after, m.id); show(m); });
            })
            .catch(function () {})
            .then(function () { setTimeout(poll, 1000); });
    }
    function begin() {
        return post('/webvisitor/begin', { key: key, srcurl: document.referrer || location.href })
            .then(function (d) {
                key = d.key;
                try { localStorage.setItem('tolva-visitor-key', key); } catch (e) {}
                document.body.setAttribute('data-visitor', d.visitorid);
                state.textContent = '您好，请问有什么可以帮您？';
            });
    }
    document.getElementById('form').addEventListener('submit', function (e) {
        e.preventDefault();
        var input = document.getElementById('text');
        var content = input.value;
        if (!content.trim()) return;
        input.value = '';
        post('/webvisitor/send', { key: key, content: content })
            .catch(function () {
                return begin().then(function () {
                    return post('/webvisitor/send', { key: key, content: content });
                });
            })
            .catch(function () { state.textContent = '消息发送失败！'; });
    });
    window.addEventListener('pagehide', function () {
        if (key) navigator.sendBeacon('/webvisitor/leave', new URLSearchParams({ key: key }));
    });
    begin().then(poll, function () { state.textContent = '连接失败！'; });
})();
</script>
</body>
</html>
)HTML";

QString param(const THttpRequest &request, const char *name)
{
    return request.Param(QString::fromLatin1(name));
}

void replyJson(THttpResponse &response, const QJsonObject &object, int status = 200)
{
    response.Status = status;
    response.SetHeader("Cache-Control", "no-store");
    response.SetContent(QJsonDocument(object).toJson(QJsonDocument::Compact),
                        "application/json; charset=utf-8");
}

void replyError(THttpResponse &response, int status, const char *reason)
{
    replyJson(response, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(reason)}}, status);
}

// Whether the address may begin another visit: visits going on are bounded in all and per
// address, so a flood of keyless begins cannot make visitors by the thousand (each one
// announced to every receptionist). Visits whose pages go silent end and make room.
bool mayBeginVisit(Server &server, const QString &key, const QString &address)
{
    if (WebSite::VisitGoesOn(key))
        return true; // another visit of one already going on opens nothing
    const auto [all, fromAddress] = WebSite::OpenVisits(address);
    const ServerOptions &options = server.Options();
    if (all < options.maxVisits && fromAddress < options.maxVisitsPerAddress)
        return true;
    ServerLogLimited("visits",
                     QStringLiteral("http: refused a visit from %1: %2 visits go on (%3 from "
                                    "that address; the limits are %4 and %5)")
                         .arg(address)
                         .arg(all)
                         .arg(fromAddress)
                         .arg(options.maxVisits)
                         .arg(options.maxVisitsPerAddress));
    return false;
}

void addRoutes(THttpEndpoint &http, Server &server)
{
    // No page listens to a visit of an earlier run: each comes back with a new begin.
    server.RunExclusive([] { WebSite::EndAllVisits(); });
    watch().Start(server);
    http.Route("GET", QStringLiteral("/webvisitor"),
               [](const THttpRequest &, THttpResponse &response) {
                   response.SetHeader("Cache-Control", "no-store");
                   response.SetContent(page, "text/html; charset=utf-8");
               });

    http.Route("POST", QStringLiteral("/webvisitor/begin"),
               [&server](const THttpRequest &request, THttpResponse &response) {
                   std::pair<qint32, QString> visitor;
                   const QString address = request.RemoteAddress;
                   bool admitted = false;
                   server.RunExclusive([&] {
                       admitted = mayBeginVisit(server, param(request, "key"), address);
                       if (admitted)
                           visitor = WebSite::BeginVisit(
                               server, param(request, "key"), param(request, "srcurl"), address,
                               QString::fromUtf8(request.Header("User-Agent")));
                   });
                   if (!admitted)
                       return replyError(response, 429, "too many visits go on");
                   watch().Heard(visitor.first);
                   replyJson(response, QJsonObject{{QStringLiteral("visitorid"), visitor.first},
                                                   {QStringLiteral("key"), visitor.second}});
               });

    http.Route("POST", QStringLiteral("/webvisitor/send"),
               [&server](const THttpRequest &request, THttpResponse &response) {
                   const QString content = param(request, "content");
                   if (content.trimmed().isEmpty() || content.size() > MaxContent)
                       return replyError(response, 400, "a message of 1 to 2000 characters");
                   bool sent = false;
                   std::optional<qint32> visitorId;
                   server.RunExclusive([&] {
                       sent = WebSite::VisitorWrites(server, param(request, "key"), content);
                       visitorId = WebSite::VisitorOfKey(param(request, "key"));
                   });
                   if (sent)
                       watch().Heard(*visitorId);
                   if (!sent)
                       return replyError(response, 409, "no visit goes on for this key");
                   replyJson(response, QJsonObject{{QStringLiteral("ok"), true}});
               });

    http.Route("GET", QStringLiteral("/webvisitor/messages"),
               [&server](const THttpRequest &request, THttpResponse &response) {
                   std::optional<std::vector<WebSite::VisitorMessage>> messages;
                   std::optional<qint32> visitorId;
                   server.RunExclusive([&] {
                       messages = WebSite::VisitorMessages(param(request, "key"),
                                                           param(request, "after").toLongLong());
                       visitorId = WebSite::VisitorOfKey(param(request, "key"));
                   });
                   if (visitorId)
                       watch().Heard(*visitorId);
                   if (!messages)
                       return replyError(response, 404, "no visitor has this key");
                   QJsonArray list;
                   for (const WebSite::VisitorMessage &message : *messages) {
                       const ShownContent shown = shownContent(message.content);
                       list.append(
                           QJsonObject{{QStringLiteral("id"), message.id},
                                       {QStringLiteral("fromvisitor"), message.fromVisitor},
                                       {QStringLiteral("content"), shown.text},
                                       {QStringLiteral("parts"), shown.parts}});
                   }
                   replyJson(response, QJsonObject{{QStringLiteral("messages"), list}});
               });

    http.Route("POST", QStringLiteral("/webvisitor/leave"),
               [&server](const THttpRequest &request, THttpResponse &response) {
                   std::optional<qint32> visitorId;
                   server.RunExclusive([&] {
                       visitorId = WebSite::VisitorOfKey(param(request, "key"));
                       if (visitorId)
                           WebSite::EndVisit(server, *visitorId);
                   });
                   if (!visitorId)
                       return replyError(response, 404, "no visitor has this key");
                   watch().Forget(*visitorId);
                   replyJson(response, QJsonObject{{QStringLiteral("ok"), true}});
               });
}

// "Test.SetVisitorLapse": "ms" (Int32) is the silence after which a visit ends from now on.
void OnTestSetVisitorLapse(ServerRequest &request)
{
    watch().SetLapse(std::chrono::milliseconds(std::max(10, request.document.GetInt32(u"ms"))));
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

const HttpRouteRegistration visitorRoutes(addRoutes, [] { watch().Stop(); });
const HandlerRegistration setVisitorLapse("Test.SetVisitorLapse", OnTestSetVisitorLapse,
                                          HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
