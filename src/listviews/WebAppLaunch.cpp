#include "listviews/WebAppLaunch.h"

#include "core/GlobalClient.h"
#include "core/JSOLECLASS.h"
#include "directory/WebApps.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString UserNameMark = QStringLiteral("[%USERNAME%]");
const QString PasswordMark = QStringLiteral("[%PASSWORD%]");
// Fourteen characters: the double quote is part of the placeholder.
const QString TimeStampMark = QStringLiteral("[%TIMESTAMP%\"]");

QString Encoded(const QString &AValue)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(AValue));
}

} // namespace

TWebAppCipher &PublicWebAppCipher()
{
    static TWebAppCipher cipher{QStringLiteral("T9lvaWebApp5PublicKey0x7F3kQ2mZr"),
                                QStringLiteral("Pub1icIv8Tolva4Q")};
    return cipher;
}

TWebAppCipher &OwnWebAppCipher()
{
    static TWebAppCipher cipher{QStringLiteral("M7yTolvaApps2OwnKey9xR4wLp6Vn3Jc"),
                                QStringLiteral("0wnIvTolva7Kp3Zs")};
    return cipher;
}

namespace WebAppLaunch {

QString GetWebAppTimeStamp()
{
    // The local clock's wall time counted as if it were UTC, less eight hours: on a clock at
    // UTC+8 this is the Unix time in milliseconds.
    const QDateTime local = QDateTime::currentDateTime();
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return QString::number(wall.toMSecsSinceEpoch() - 28800000LL);
}

QString FillPlaceholders(const QString &ATemplate, const QString &AUserName,
                         const QString &APassword, const QString &ATimeStamp)
{
    QString result = ATemplate;
    result.replace(UserNameMark, Encoded(AUserName), Qt::CaseInsensitive);
    result.replace(PasswordMark, Encoded(APassword), Qt::CaseInsensitive);
    result.replace(TimeStampMark, Encoded(ATimeStamp), Qt::CaseInsensitive);
    return result;
}

bool NeedsPassword(const QString &ATemplate)
{
    return ATemplate.contains(PasswordMark, Qt::CaseInsensitive);
}

QString EncipherTail(const QString &AAddress, const QString &APart, QChar ASeparator,
                     const TWebAppCipher &ACipher)
{
    const qsizetype first = AAddress.indexOf(APart);
    if (first < 0)
        return AAddress;
    const qsizetype length = AAddress.size();
    // q counts from 1, 0 when there is no part with its separator.
    const qsizetype withSeparator = AAddress.indexOf(APart + ASeparator);
    const qsizetype q = withSeparator < 0 ? 0 : withSeparator + 1;
    const qsizetype tail = length - q - APart.size();
    const QString value = tail > 0 ? AAddress.right(tail) : QString();
    const QString head = AAddress.left(first + APart.size() + 1);
    TJSOLECLASS *script = GlobalClient ? GlobalClient->JSOLECLASS() : nullptr;
    if (!script)
        throw std::runtime_error("the script host is missing");
    // The value goes to the script as an argument, never spliced into script text.
    return head + script->Encrypt(value, ACipher.Key, ACipher.IV);
}

QUrl ToUrl(const QString &AAddress)
{
    static const QRegularExpression strayPercent(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    QString address = AAddress;
    address.replace(strayPercent, QStringLiteral("%25"));
    return QUrl(address, QUrl::TolerantMode);
}

bool NeedsLaunchToken(const TWebAppItem &AApp)
{
    const bool addressUsesLogin =
        AApp.LoginType() != waltCustomPassword && AApp.LoginType() != waltCustomAccount;
    return (addressUsesLogin && NeedsPassword(AApp.AppURL())) || NeedsPassword(AApp.PostData());
}

bool IsLaunchable(const QString &AAddress)
{
    return AAddress.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

TWebAppLaunch Build(const TWebAppItem &AApp, const TWebAppAccount &AAccount,
                    const QString &AHttpHost, const TWebAppCipher &ACipher, bool APathStep)
{
    TWebAppLaunch launch;
    QString address;
    switch (AApp.LoginType()) {
    case waltCustomPassword:
        address = FillPlaceholders(AApp.AppURL(), AAccount.UserName, AApp.Password(),
                                   GetWebAppTimeStamp());
        break;
    case waltCustomAccount:
        address = FillPlaceholders(AApp.AppURL(), AApp.UserName(), AApp.Password(),
                                   GetWebAppTimeStamp());
        break;
    default:
        address = FillPlaceholders(AApp.AppURL(), AAccount.UserName, AAccount.LoginPassword,
                                   GetWebAppTimeStamp());
        break;
    }
    // The post data always carries the signed-in account.
    const QString postData = FillPlaceholders(AApp.PostData(), AAccount.UserName,
                                              AAccount.LoginPassword, GetWebAppTimeStamp());
    if (!IsLaunchable(address)) {
        launch.Invalid = true;
        return launch;
    }
    if (AApp.ClientWebBrowser() != 0) {
        launch.Embedded = true;
        launch.Address = address;
        return launch;
    }
    if (AApp.Method() == 1) {
        // The relay page posts the data to the address; the address goes as one encoded
        // value, the data as the form's own pairs.
        launch.RelayAddress = QStringLiteral("http://%1/webapps/jspost.html?_src=%2&%3")
                                  .arg(AHttpHost, Encoded(address), postData);
    } else {
        if (address.contains(QLatin1String("token")))
            address = EncipherTail(address, QStringLiteral("token"), u'=', ACipher);
        if (APathStep && address.contains(QLatin1String("url")))
            address = EncipherTail(address, QStringLiteral("url"), u'/', ACipher);
    }
    launch.Address = address;
    return launch;
}

} // namespace WebAppLaunch
