// The visitor road of the HTTP service: a small chat page for the organisation's web site
// ("/webvisitor") and the requests it makes. A visitor who opens the page begins a visit;
// what he writes reaches the signed-in receptionists, and their answers come back to the
// page, which asks for new messages every second. The visitor is known by a random key the
// page keeps, so a returning visitor counts as one visitor with another visit.
#include "HttpService.h"
#include "Server.h"
#include "WebSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

namespace {

constexpr int MaxContent = 2000;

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
    function show(m) {
        var p = document.createElement('p');
        p.className = m.fromvisitor ? 'me' : 'staff';
        p.textContent = m.content;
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

QString param(const httplib::Request &request, const char *name)
{
    return QString::fromStdString(request.get_param_value(name));
}

void replyJson(httplib::Response &response, const QJsonObject &object, int status = 200)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json; charset=utf-8");
}

void replyError(httplib::Response &response, int status, const char *reason)
{
    replyJson(response, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(reason)}}, status);
}

void addRoutes(httplib::Server &http, Server &server)
{
    http.Get("/webvisitor", [](const httplib::Request &, httplib::Response &response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(page, "text/html; charset=utf-8");
    });

    http.Post("/webvisitor/begin", [&server](const httplib::Request &request,
                                             httplib::Response &response) {
        std::pair<qint32, QString> visitor;
        server.RunExclusive([&] {
            visitor = WebSite::BeginVisit(server, param(request, "key"), param(request, "srcurl"),
                                          QString::fromStdString(request.remote_addr),
                                          QString::fromStdString(
                                              request.get_header_value("User-Agent")));
        });
        replyJson(response, QJsonObject{{QStringLiteral("visitorid"), visitor.first},
                                        {QStringLiteral("key"), visitor.second}});
    });

    http.Post("/webvisitor/send", [&server](const httplib::Request &request,
                                            httplib::Response &response) {
        const QString content = param(request, "content");
        if (content.trimmed().isEmpty() || content.size() > MaxContent)
            return replyError(response, 400, "a message of 1 to 2000 characters");
        bool sent = false;
        server.RunExclusive(
            [&] { sent = WebSite::VisitorWrites(server, param(request, "key"), content); });
        if (!sent)
            return replyError(response, 409, "no visit goes on for this key");
        replyJson(response, QJsonObject{{QStringLiteral("ok"), true}});
    });

    http.Get("/webvisitor/messages", [&server](const httplib::Request &request,
                                               httplib::Response &response) {
        std::optional<std::vector<WebSite::VisitorMessage>> messages;
        server.RunExclusive([&] {
            messages = WebSite::VisitorMessages(param(request, "key"),
                                                param(request, "after").toLongLong());
        });
        if (!messages)
            return replyError(response, 404, "no visitor has this key");
        QJsonArray list;
        for (const WebSite::VisitorMessage &message : *messages)
            list.append(QJsonObject{{QStringLiteral("id"), message.id},
                                    {QStringLiteral("fromvisitor"), message.fromVisitor},
                                    {QStringLiteral("content"), message.content}});
        replyJson(response, QJsonObject{{QStringLiteral("messages"), list}});
    });

    http.Post("/webvisitor/leave", [&server](const httplib::Request &request,
                                             httplib::Response &response) {
        bool ended = false;
        server.RunExclusive([&] { ended = WebSite::EndVisit(server, param(request, "key")); });
        if (!ended)
            return replyError(response, 404, "no visitor has this key");
        replyJson(response, QJsonObject{{QStringLiteral("ok"), true}});
    });
}

const HttpRouteRegistration visitorRoutes(addRoutes);

} // namespace
