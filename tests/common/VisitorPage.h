// What a web-site visitor's chat page does, request by request, against tolva-server's HTTP
// service: begin a visit, write, read the conversation, leave.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <httplib.h>

#include <cstdint>

// What the visitor's page does, request by request.
class VisitorPage {
public:
    explicit VisitorPage(std::uint16_t port) : FHttp("127.0.0.1", port) {}

    // Begins the visit from the page at ASourceUrl.
    bool Begin(const QString &ASourceUrl = QStringLiteral("https://www.example.com/价格"))
    {
        const auto reply =
            FHttp.Post("/webvisitor/begin", httplib::Params{{"key", Key.toStdString()},
                                                            {"srcurl", ASourceUrl.toStdString()}});
        if (!reply || reply->status != 200)
            return false;
        const QJsonObject object = Json(reply->body);
        Key = object.value("key").toString();
        Id = object.value("visitorid").toInt();
        return !Key.isEmpty() && Id > 0;
    }
    int Send(const QString &content)
    {
        const auto reply =
            FHttp.Post("/webvisitor/send", httplib::Params{{"key", Key.toStdString()},
                                                           {"content", content.toStdString()}});
        return reply ? reply->status : 0;
    }
    // The conversation as the page shows it: "me:" or "staff:" and the text.
    QStringList Messages()
    {
        const auto reply = FHttp.Get("/webvisitor/messages?key=" + Key.toStdString() + "&after=0");
        QStringList shown;
        if (!reply || reply->status != 200)
            return shown;
        for (const QJsonValue &m : Json(reply->body).value("messages").toArray())
            shown << (m["fromvisitor"].toBool() ? "me:" : "staff:") + m["content"].toString();
        return shown;
    }
    bool Leave()
    {
        const auto reply =
            FHttp.Post("/webvisitor/leave", httplib::Params{{"key", Key.toStdString()}});
        return reply && reply->status == 200;
    }

    QString Key;
    qint32 Id = 0;

private:
    static QJsonObject Json(const std::string &body)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }
    httplib::Client FHttp;
};
