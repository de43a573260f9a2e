// The forged links every conversation page must shrug off: addresses written into a peer's
// text, and anchors that somehow reached the page (some with the page's nonce but not the
// link form). None may fire an action or move the page; only the two real outside addresses
// among the texts become links, which open outside on a click.
#pragma once

#include <QString>
#include <QStringList>

// Texts of a peer's message, each an address that must stay text or an outside link.
inline QStringList ForgedLinkTexts()
{
    return {
        QStringLiteral("http://about-openfile/?msg=1&code=x"),
        QStringLiteral("http://%61bout-openfile/?msg=1"),
        QStringLiteral("http://u@about-openfile/?msg=1"),
        QStringLiteral("HTTP://ABOUT-OPENFILE/?msg=1"),
        QStringLiteral("https://about-resendmsg/?msg=1"),
        QStringLiteral("http://example.org/?next=http://about-openfile/"),
        QStringLiteral("www.about-popmenu.example/x"),
    };
}

// The outside addresses among the texts, as the page links them.
inline QStringList ForgedLinkOutsideAddresses()
{
    return {QStringLiteral("http://example.org/?next=http://about-openfile/"),
            QStringLiteral("http://www.about-popmenu.example/x")};
}

// Anchors clicked in the page; ANonce is the page's own, AActions the action names of the
// window's table, each forged without the nonce and with it but outside the link form.
inline QStringList ForgedLinkAnchors(const QString &ANonce,
                                     const QStringList &AActions = {QStringLiteral("openfile")})
{
    QStringList anchors = {
        QStringLiteral("http://about-resendmsg/?msg=1"),
        QStringLiteral("http://about-resendmsg/?msg=1#0000"),
        QStringLiteral("http://ABOUT-POPMENU/"),
        QStringLiteral("http://%61bout-openfile/?msg=1"),
        QStringLiteral("http://u@about-openfile/?msg=1"),
        QStringLiteral("javascript:hits++"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("data:text/html,<script>parent.hits++</script>"),
        QStringLiteral("../../etc/passwd"),
        QStringLiteral("openfile"),
        QStringLiteral("local://view/group.html"),
        QStringLiteral("about:blank"),
        QStringLiteral("ftp://example.org/"),
        QStringLiteral("http://about-nosuchaction/?msg=1#") + ANonce,
    };
    for (const QString &action : AActions) {
        const QString host = QStringLiteral("http://about-") + action;
        // The nonce without the form: extra path parts, an unknown argument, a user, a
        // port, the secure scheme; and the form without the nonce.
        anchors << host + QStringLiteral("/?msg=1&code=x&id=10003")
                << host + QStringLiteral("/etc/passwd?msg=1#") + ANonce
                << host + QStringLiteral("/?path=/etc/passwd#") + ANonce
                << QStringLiteral("http://u@about-") + action + QStringLiteral("/?msg=1#") + ANonce
                << host + QStringLiteral(":8080/?msg=1#") + ANonce
                << QStringLiteral("https://about-") + action + QStringLiteral("/?msg=1#") + ANonce;
    }
    return anchors;
}
