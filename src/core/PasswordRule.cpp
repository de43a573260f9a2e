#include "core/PasswordRule.h"

#include <QCoreApplication>

#include <algorithm>

QString NormalPassword(const QString &AText)
{
    return AText.trimmed();
}

TPasswordFault SignInPasswordFault(const QString &APassword)
{
    if (APassword.isEmpty())
        return TPasswordFault::pfEmpty;
    if (APassword.size() > MaxPasswordLength)
        return TPasswordFault::pfTooLong;
    return TPasswordFault::pfNone;
}

TPasswordFault NewPasswordFault(const QString &APassword)
{
    if (const TPasswordFault fault = SignInPasswordFault(APassword);
        fault != TPasswordFault::pfNone)
        return fault;
    // The server keeps a digest of the low byte of each character: only characters that are
    // their own low byte keep a password what it looks like.
    const bool single = std::all_of(APassword.begin(), APassword.end(), [](QChar c) {
        return c.unicode() <= 0xFF && c.category() != QChar::Other_Control;
    });
    return single ? TPasswordFault::pfNone : TPasswordFault::pfWideCharacter;
}

QString PasswordFaultText(TPasswordFault AFault)
{
    switch (AFault) {
    case TPasswordFault::pfTooLong:
        return QCoreApplication::translate("PasswordRule", "密码不能超过%1个字符！")
            .arg(MaxPasswordLength);
    case TPasswordFault::pfWideCharacter:
        return QCoreApplication::translate("PasswordRule",
                                           "密码只能由半角字母、数字和符号组成！");
    case TPasswordFault::pfNone:
    case TPasswordFault::pfEmpty:
        break;
    }
    return QString();
}
