/*
 * Turns a notice that the user's account logged in or out on another device into a toast and a
 * status change. HandleMobileNote reads the device type, has MakeMobileNote build the title and a
 * script that adds markup to the toast's page, then updates the user's own contact and fires the
 * notices. Text passes through two layers, HTML inside a JavaScript string, so names are escaped
 * for both before they are put in.
 */
#include "shell/MobileNotes.h"

#include "chatview/ChatBoxText.h"
#include "chatview/LocalScheme.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/DeviceNotices.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "dialogwizard/DialogWizard.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// The device's name in the note, by the first byte of "ClientType".
const char *DeviceName(quint8 AClientType)
{
    switch (AClientType) {
    case 3:
    case 5:
        return "iphone";
    case 4:
    case 6:
        return "Android";
    default:
        // Only marks the text for translation; the lookup happens later, when MakeMobileNote hands
        // the name to Tr.
        return QT_TRANSLATE_NOOP("MobileNotes", "其他设备");
    }
}

QString Tr(const char *AText)
{
    return QCoreApplication::translate("MobileNotes", AText);
}

// A text shown in the page, inside a script's double-quoted string: markup characters
// become entities, so an account name cannot add elements or scripts, and what the string
// itself would read as escapes or line ends is escaped.
QString ScriptHtmlText(const QString &AText)
{
    // The order matters: HTML escaping comes first, so the ampersand of the apostrophe entity
    // added below is not escaped again, and backslashes come before the replacements that insert
    // backslashes of their own.
    QString text = EscapeBackslashes(AText.toHtmlEscaped());
    text.replace(u'\'', QStringLiteral("&#39;"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    // JavaScript counts U+2028 and U+2029 as line terminators, and older engines refuse them raw
    // inside a string.
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

// One div with its inner markup and style, appended to the page's body.
QString AppendDivScript(const QString &AVariable, const QString &AHtml, const QString &AStyle)
{
    // AHtml and AStyle land inside double quotes, so callers write their attributes with single
    // quotes. The three values go in through one arg call, which does not search inserted text for
    // markers; chained calls could mistake a percent code in an address, such as %20, for one.
    return QStringLiteral("var %1 = document.createElement('div');"
                          "%1.innerHTML = \"%2\";"
                          "%1.setAttribute('style', \"%3\");"
                          "document.body.appendChild(%1);")
        .arg(AVariable, AHtml, AStyle);
}

void UpdateOwnContact(qint32 AUserId, quint8 AClientType, bool ALogin)
{
    TContactManager *contacts = GlobalClient->ContactManager();
    // Held while the contact and its group are changed.
    auto guard = contacts->Guard();
    TContactGroup *group = nullptr;
    TContact *own = contacts->FindContact(QString::number(AUserId), group, false);
    if (!own)
        return;
    own->SetClientType(AClientType);
    own->SetLoginStatus(ALogin ? lsOnline : lsOffline);
    // Comes after the status is set, so the group counts the new state. The group pointer starts
    // null and may stay so.
    if (group)
        group->UpdateOnlineCount();
}

} // namespace

QString EscapeBackslashes(const QString &AText)
{
    return LocalPathToHtmlPath(AText);
}

QString PictureAddress(const QString &AFile)
{
    // The scheme's address is fully percent-encoded but for the apostrophe, which a path may
    // hold and which would end the attribute the toasts write it in.
    return TLocalScheme::Instance().FileToUrl(AFile).replace(u'\'', QLatin1String("%27"));
}

TMobileNote MakeMobileNote(quint8 AClientType, bool ALogin, const QString &ADisplayName)
{
    const QString device = Tr(DeviceName(AClientType));
    const QString picture = PictureAddress(QDir(TGlobalClient::GetAppPath_Images_WebBrowser())
                                               .filePath(QStringLiteral("MyDevice_large.png")));
    const QString action = ALogin ? Tr("登录") : Tr("退出");
    // Markup uses single quotes throughout, as AppendDivScript wraps it in double ones. Only the
    // display name needs ScriptHtmlText; the picture's address has its apostrophes encoded
    // already.
    const QString table =
        QStringLiteral("<table><tr><td  rowspan='2'><img src='%1'></td>"
                       "<td valign='bottom'><font style='font-family:微软雅黑;font-size:12pt;'>"
                       "%2</font></td></tr>"
                       "<tr><td valign='top'><font style='font-family:微软雅黑;font-size:10pt;'>"
                       "%3</font></td></tr></table>")
            .arg(picture, Tr("Tolva 从 ") + device + u' ' + action, ScriptHtmlText(ADisplayName));
    const QString link = QStringLiteral("<a href='http://closeDeviceForm' "
                                        "style='text-decoration:none;'>%1</a>&nbsp;&nbsp;")
                             .arg(Tr("知道了"));
    TMobileNote note;
    // For type 4 and a login the untranslated title reads 从Android上线.
    note.Title = Tr("从") + device + (ALogin ? Tr("上线") : Tr("下线"));
    note.Script = AppendDivScript(QStringLiteral("device"), table,
                                  QStringLiteral("border-bottom: 1px solid #cfdbe2;"))
                  + AppendDivScript(
                      QStringLiteral("close"), link,
                      QStringLiteral("text-align:right;font-family:微软雅黑;font-size: 11px;"));
    return note;
}

void HandleMobileNote(const TBitDocument &ADocument, bool ALogin)
{
    // Without a login there is no current user to name or update, so the notice is dropped.
    if (!GlobalClient || !GlobalClient->Logined())
        return;
    // Stays 0 when the node is missing or empty, which gives the general device name.
    quint8 clientType = 0;
    if (const TBitNode *node = ADocument.FindNode(u"ClientType"); node && node->DataSize() > 0) {
        // The buffer takes the node's whole value, though only its first byte is used.
        QByteArray value(node->DataSize(), '\0');
        node->ReadValue(value.data());
        clientType = quint8(value.at(0));
    }
    const TCurrentUser *user = GlobalClient->CurrentUser();
    const TMobileNote note = MakeMobileNote(clientType, ALogin, user->GetShowTrueName(true));
    // Without a wizard only the toast is left out; the contact and the notices below still follow.
    if (DialogWizard)
        DialogWizard->OpenMobileHintForm(note.Title, note.Script, true, 10);
    // Done before the notices fire, so their listeners find the contact's new status.
    UpdateOwnContact(user->UserId(), clientType, ALogin);
    if (ALogin) {
        Notices::DeviceLogin.Fire();
    } else {
        // A logout is announced twice, first as a user's logout under the own id, then as a
        // device's; a login fires a single notice.
        Notices::OnOtherUserLogout.Fire(user->UserId());
        Notices::DeviceLogout.Fire();
    }
}
