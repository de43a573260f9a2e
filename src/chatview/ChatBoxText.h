// Text helpers of the conversation view that the chat windows use as well: element ids of
// attachments, display and export names of stored files, and the forms of local paths.
#pragma once

#include <QString>
#include <QStringList>

// The id of an attachment's elements: the text after the last "{" (from the start when there
// is none) up to two characters before the last "." (the GUID of a stored file name), upper
// case so that every writer and reader of an id agrees; empty without a ".".
QString GetSuperObjectMD5(const QString &ASuperObjectCode);
// The shown name: a trailing "-{GUID}" tag dropped, a name over 10 characters (as a reader
// counts them) cut to its first 10, "...", its last character, then the extension.
QString GetShortFileName(const QString &FName);
// The name a file card shows: a trailing "-{GUID}" tag dropped, the rest whole. The page cuts
// it in the middle only where the card has no room for it.
QString GetCardFileName(const QString &FName);
// A name for saving: ".重命名" and a trailing "-{GUID}" tag dropped, the extension kept.
QString getExportShortFileName(const QString &fileName);
// "a.txt" and 2 give "a(2).txt"; 0 keeps the name.
QString getsamefilename(const QString &s1, int i);
// The pieces between the separators, empty pieces skipped.
QStringList split(const QString &src, const QString &dec);
// Every "\" doubled.
QString LocalPathToHtmlPath(const QString &APath);
// The link-path form: "\" as "//", ":" as "|", "%", "#" and "=" percent-encoded.
QString LocalPathToImagePath(const QString &APath);
// Characters above 255 percent-encoded from their ANSI (GBK) bytes; the rest unchanged.
QString urlencode(const QString &Aurl);
// The form in which a link carries a whole element code (cancel and download links): the
// code's UTF-8 bytes percent-encoded, every "p" among them too, then "." written "pointchar"
// and "%" written "pointpercent", so the argument holds neither "." nor "%".
QString LinkArgumentForm(const QString &ACode);
// The element code back from its link form. Because every "p" of the code was encoded, a
// name that itself contains "pointchar" comes back exactly.
QString LinkArgumentCode(const QString &AArgument);
