// Opening a web application: its address template filled for the signed-in user (account,
// password, timestamp, each value percent-encoded), its token or path part enciphered for the
// receiving site, then opened in the client's browser window or the system's browser, or, for
// an application opened by a POST, through the server's relay page that posts the data.
// The sign-in password never goes into an address: a short-lived token from the server
// stands in for it.
#pragma once

#include <QString>
#include <QUrl>

class TWebAppItem;

// The key and iv a list enciphers with; settings whose defaults the receiving sites share.
struct TWebAppCipher {
    QString Key; // 32 letters and digits
    QString IV;  // 16
};
TWebAppCipher &PublicWebAppCipher();
TWebAppCipher &OwnWebAppCipher();

// What a launch fills the placeholders with.
struct TWebAppAccount {
    QString UserName;      // the signed-in account
    QString LoginPassword; // what stands in for the sign-in password (the launch token)
};

// What a launch opens.
struct TWebAppLaunch {
    // The address is empty or not a web address: "无效应用地址！".
    bool Invalid = false;
    // The client's browser window opens the application (it builds its own address).
    bool Embedded = false;
    // For a POST application, the relay page that posts the data; empty otherwise.
    QString RelayAddress;
    // The address opened last.
    QString Address;
};

namespace WebAppLaunch {

// The milliseconds since 1970 of the local clock, less eight hours, in decimal.
QString GetWebAppTimeStamp();
// Every "[%USERNAME%]", "[%PASSWORD%]" and "[%TIMESTAMP%"]" (the last with its double quote),
// in any letter case, replaced by its value percent-encoded.
QString FillPlaceholders(const QString &ATemplate, const QString &AUserName,
                         const QString &APassword, const QString &ATimeStamp);
// Whether the template holds the password placeholder, in any letter case.
bool NeedsPassword(const QString &ATemplate);
// The value after the first "APart" + ASeparator (or after the first APart when the part is
// not followed by the separator) enciphered; the head kept as it is.
QString EncipherTail(const QString &AAddress, const QString &APart, QChar ASeparator,
                     const TWebAppCipher &ACipher);
// Whether an application's address can be opened: a web address (http or https). The window
// that edits an application refuses what its launch would refuse.
bool IsLaunchable(const QString &AAddress);
// Everything a launch decides, without opening anything. AHttpHost is the server's web
// address ("host:port") for the relay page; APathStep for the public list.
TWebAppLaunch Build(const TWebAppItem &AApp, const TWebAppAccount &AAccount,
                    const QString &AHttpHost, const TWebAppCipher &ACipher, bool APathStep);
// The address as a URL; a "%" that starts no escape (an unfilled placeholder) is taken as
// itself, so that the escapes of the filled values stay as they are.
QUrl ToUrl(const QString &AAddress);
// Whether opening the application asks the server for a launch token first: the sign-in
// password goes into its address or post data.
bool NeedsLaunchToken(const TWebAppItem &AApp);

} // namespace WebAppLaunch
