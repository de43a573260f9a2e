// The outside XML parser's verdict on a file: what another program reading it would find.
#pragma once

#include <QProcess>
#include <QString>

// True when "xmllint --noout" accepts the file; its complaints go to the message.
inline bool XmlLintAccepts(const QString &fileName, QString *message = nullptr)
{
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), fileName});
    if (!lint.waitForFinished(30000)) {
        if (message)
            *message = QStringLiteral("xmllint did not run: ") + lint.errorString();
        return false;
    }
    if (message)
        *message = QString::fromUtf8(lint.readAll());
    return lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}
