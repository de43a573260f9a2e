// The system's one general exception. Operations catch it, hand it to LogException and go
// on; other exception kinds pass on.
#pragma once

#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(const QString &message) : FMessage(message), FUtf8(message.toStdString()) {}

    const QString &Message() const { return FMessage; }
    const char *what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};
