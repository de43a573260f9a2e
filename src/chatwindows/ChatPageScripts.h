// The scripts the conversation windows run in their pages for what the view itself does not
// write: the older-messages link and its loading picture, the history lines, the warning and
// the offline hint, the window-shake notices. One set for the one-to-one, group and room windows.
// Every text in them is the program's own; values arrive as JSON, never spliced in as markup. The
// links go back to the window through the page's own link function, under an action name of
// lower-case letters ("addrecord").
#pragma once

#include <QString>

namespace ChatPageScripts {

// "查看更多消息" loading page APageNum: appended at the end (scrolled there) or put first.
QString MoreRecord(int APageNum, bool AAtTop);
// The loading picture at the start of the link's block.
QString Loading(const QString &APictureUrl);
// The link emptied while a page loads, and its end "没有更多消息了".
QString ClearMoreRecordLink();
QString NoMoreRecord();
// The loading picture taken away once the page is in.
QString DeleteLoading();
// "以上是历史消息" after the first screen's history.
QString HistoryEnd();
// "历史消息分割线" between an older page (put after the link block) and what was shown; the
// scroll afterwards keeps the entry the person was reading where it stood.
QString HistorySplitLine();
QString ScrollToSplitLine();
// Takes the link block and the warning away before an older page is put above them.
QString DelMoreRecordAndWarning();
// "聊天会话已加密，请勿使用外挂软件。" appended (scrolled to) or first.
QString Warning(const QString &AIconUrl, bool AAtTop);
// The same line with a text of the window's own.
QString Warning(const QString &AIconUrl, const QString &AText, bool AAtTop);
// "提示：对方离线或者隐身，您可以给TA留言。" at the end, once; and its removal.
QString OfflineHint();
QString OfflineHint(const QString &AText);
QString DelOfflineHint();
// A notice with a 16-pixel icon, the time and a text (the window shakes), appended.
QString IconNotice(const QString &AIconUrl, const QString &ATime, const QString &AText);
// A one-line hint with an element id, appended (added anew every time).
QString Hint(const QString &AId, const QString &AText);
// A team's notice as the whole of the page, as text: markup in it is shown, never run.
QString Notice(const QString &AText);
// The number of elements of a class, for the tests' eyes on the page.
QString CountOf(const QString &ASelector);

} // namespace ChatPageScripts
