#include "chatwindows/ChatPageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace ChatPageScripts {

namespace {

QString Json(const QString &AText)
{
    // A JSON string is a script string literal.
    return QString::fromUtf8(QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// What every script starts with: the page's body and a helper for the history lines.
const char *const kPrelude =
    "var b=document.getElementById('id_body');"
    "function scrollEnd(){var r=document.scrollingElement||document.documentElement;"
    "r.scrollTop=r.scrollHeight;}"
    "function hr(margin){var s=document.createElement('span');s.className='hrLine';"
    "s.style.cssText=(margin?'margin-left:50px;':'')+'width:30%;vertical-align:middle;"
    "display:inline-block;border-top:1px solid var(--line);height:0;';return s;}"
    "function line(text){var d=document.createElement('div');d.style.cssText='clear:both;"
    "text-align:center;';d.appendChild(hr(true));var t=document.createElement('span');"
    "t.style.cssText='color:var(--muted);font-size:8pt;padding:0 6px;';t.textContent=text;"
    "d.appendChild(t);d.appendChild(hr(false));return d;}"
    // A line or notice at the page's end goes above the mention bar, as every entry does.
    "function add(d){b.insertBefore(d,document.getElementById('botCenter'));}";

QString Wrap(const QString &ABody)
{
    return QStringLiteral("(function(){") + QLatin1String(kPrelude) + ABody
           + QStringLiteral("})();");
}

} // namespace

QString MoreRecord(int APageNum, bool AAtTop)
{
    return Wrap(
        QStringLiteral("var d=document.createElement('div');d.id='addmorerecord';"
                       "d.style.cssText='text-align:center;height:40px;';"
                       "var f=document.createElement('font');f.size=2;"
                       "var a=document.createElement('a');a.href='#';"
                       "a.style.cssText='text-decoration : none;';a.textContent=%1;"
                       "a.addEventListener('click',function(e){e.preventDefault();"
                       "if(!a.hasAttribute('data-off'))tolva.link('addrecord',{id:'%2'});});"
                       "f.appendChild(a);d.appendChild(f);%3")
            .arg(Json(QStringLiteral("查看更多消息")))
            .arg(APageNum)
            .arg(AAtTop ? QStringLiteral("b.insertBefore(d,b.firstChild);")
                        : QStringLiteral("add(d);scrollEnd();")));
}

QString Loading(const QString &APictureUrl)
{
    return Wrap(QStringLiteral("var m=document.getElementById('addmorerecord');if(!m)return;"
                               "var d=document.createElement('div');d.id='loading';"
                               "d.style.cssText='text-align:center;height:10px;';"
                               "var i=document.createElement('img');i.src=%1;d.appendChild(i);"
                               "m.insertBefore(d,m.firstChild);")
                    .arg(Json(APictureUrl)));
}

static QString SetLink(const QString &AText)
{
    return Wrap(QStringLiteral("var m=document.getElementById('addmorerecord');"
                               "var a=m&&m.getElementsByTagName('a')[0];if(!a)return;"
                               "a.setAttribute('data-off','1');a.textContent=%1;")
                    .arg(Json(AText)));
}

QString ClearMoreRecordLink()
{
    return SetLink(QString());
}

QString NoMoreRecord()
{
    return SetLink(QStringLiteral("没有更多消息了"));
}

QString DeleteLoading()
{
    return Wrap(QStringLiteral("var l=document.getElementById('loading');"
                               "if(l)l.parentNode.removeChild(l);"));
}

QString HistoryEnd()
{
    return Wrap(QStringLiteral("var d=line(%1);d.className='historyend';add(d);"
                               "scrollEnd();")
                    .arg(Json(QStringLiteral("以上是历史消息"))));
}

QString HistorySplitLine()
{
    // The older page goes right after the link block, so the line stands there too, above
    // what was shown. It remembers the entry the person was reading (the first one not
    // scrolled past) and where it stood, for the scroll once the page is in.
    return Wrap(QStringLiteral(
                    "var m=document.getElementById('addmorerecord');"
                    "var at=m&&m.parentNode===b?m.nextSibling:b.firstChild;"
                    "var d=line(%1);d.id='splitline';d.className='splitline';"
                    "for(var n=at;n;n=n.nextSibling){if(n.nodeType===1&&"
                    "n.getBoundingClientRect().bottom>0){d.tolvaReading=n;"
                    "d.tolvaReadingTop=n.getBoundingClientRect().top;break;}}"
                    "b.insertBefore(d,at);")
                    .arg(Json(QStringLiteral("历史消息分割线"))));
}

QString ScrollToSplitLine()
{
    // The entry that was being read comes back to where it stood, the line just above it;
    // with nothing shown before, the line itself comes to the top.
    return Wrap(QStringLiteral(
        "var s=document.getElementById('splitline');if(!s)return;var n=s.tolvaReading;"
        "if(n&&n.isConnected){var r=document.scrollingElement||document.documentElement;"
        "r.scrollTop+=n.getBoundingClientRect().top-s.tolvaReadingTop;}"
        "else s.scrollIntoView(true);s.removeAttribute('id');"));
}

QString DelMoreRecordAndWarning()
{
    return Wrap(QStringLiteral("['addmorerecord','warning'].forEach(function(id){"
                               "var e=document.getElementById(id);"
                               "if(e)e.parentNode.removeChild(e);});"));
}

QString Warning(const QString &AIconUrl, bool AAtTop)
{
    return Warning(AIconUrl, QStringLiteral("聊天会话已加密，请勿使用外挂软件。"), AAtTop);
}

QString Warning(const QString &AIconUrl, const QString &AText, bool AAtTop)
{
    return Wrap(QStringLiteral(
                    "var d=document.createElement('div');d.id='warning';"
                    "d.style.cssText='clear:both;margin:0;padding:2px;color:var(--muted);"
                    "font-size:9pt;';"
                    "if(%1){var i=document.createElement('img');i.src=%1;i.width=16;i.height=16;"
                    "i.style.cssText='vertical-align:middle;margin-right:4px;';d.appendChild(i);}"
                    "var t=document.createElement('span');t.textContent=%2;d.appendChild(t);%3")
                    .arg(Json(AIconUrl), Json(AText),
                         AAtTop ? QStringLiteral("b.insertBefore(d,b.firstChild);")
                                : QStringLiteral("add(d);scrollEnd();")));
}

QString OfflineHint()
{
    return OfflineHint(QStringLiteral("提示：对方离线或者隐身，您可以给TA留言。"));
}

QString OfflineHint(const QString &AText)
{
    return Wrap(QStringLiteral("if(document.getElementById('OfflineHint'))return;"
                               "var d=document.createElement('div');d.id='OfflineHint';"
                               "d.style.cssText='margin:0;padding:2px 2px 2px 6px;font-size:9pt;"
                               "color:var(--muted);clear:both;';d.textContent=%1;add(d);"
                               "scrollEnd();")
                    .arg(Json(AText)));
}

QString DelOfflineHint()
{
    return Wrap(QStringLiteral("var e=document.getElementById('OfflineHint');"
                               "if(e)e.parentNode.removeChild(e);scrollEnd();"));
}

QString IconNotice(const QString &AIconUrl, const QString &ATime, const QString &AText)
{
    return Wrap(
        QStringLiteral("var d=document.createElement('div');d.className='shakenotice';"
                       "d.style.cssText='clear:both;margin:0;padding:2px 2px 2px 12px;';"
                       "var l=document.createElement('div');l.style.cssText='float:left;margin:0;"
                       "padding:0;';if(%1){var i=document.createElement('img');i.src=%1;"
                       "i.width=16;i.height=16;i.style.verticalAlign='middle';l.appendChild(i);}"
                       "var t=document.createElement('div');t.style.cssText='float:left;margin:0;"
                       "padding:3px 0 0 10px;font-size:9pt;color:var(--muted);';"
                       "t.textContent=%2+'\u00a0'+%3;d.appendChild(l);d.appendChild(t);"
                       "var c=document.createElement('div');c.style.clear='both';d.appendChild(c);"
                       "add(d);scrollEnd();")
            .arg(Json(AIconUrl), Json(ATime), Json(AText)));
}

QString Hint(const QString &AId, const QString &AText)
{
    return Wrap(QStringLiteral("var d=document.createElement('div');d.id=%1;d.className='hint';"
                               "d.style.cssText='margin:0;padding:2px 2px 2px 6px;font-size:9pt;"
                               "color:var(--muted);clear:both;';d.textContent=%2;add(d);"
                               "scrollEnd();")
                    .arg(Json(AId), Json(AText)));
}

QString Notice(const QString &AText)
{
    // The notice keeps the lines its author wrote (a text node alone folds them into one).
    return Wrap(QStringLiteral("var d=document.createElement('div');d.id='notice';"
                               "d.style.cssText='clear:both;margin:0;padding:2px 2px 2px 6px;"
                               "font-size:9pt;color:var(--link);white-space:pre-wrap;"
                               "word-wrap:break-word;word-break:break-all;';"
                               "d.textContent=%1;add(d);"
                               // Read from its first line, also once its panel is sized.
                               "document.documentElement.setAttribute('data-from-top','');"
                               "(document.scrollingElement||document.documentElement)"
                               ".scrollTop=0;")
                    .arg(Json(AText)));
}

QString CountOf(const QString &ASelector)
{
    return QStringLiteral("document.querySelectorAll(%1).length").arg(Json(ASelector));
}

} // namespace ChatPageScripts
