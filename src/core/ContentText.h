// Typed text inside a message content, and the readable line of a content.
//
// A content carries its typed text in the form every client of the protocol writes and reads:
// each "\" doubled, each '"' after a "\", and a typed look-alike of an element tag ("[Msg_...]"
// or "[/Msg_...]") broken by a "\" after its "[" so that no reader takes it for an attachment
// or a mention. That form stays on the wire and in the history; what a person reads, searches
// or hands on to someone outside the program is the text as it was typed.
#pragma once

#include <QList>
#include <QString>

// Typed text in its content form.
QString EscapeTypedText(const QString &AText);
// A run of content text as it was typed: "\\" and "\"" lose their "\", and so does the "\"
// that breaks a tag look-alike; any other "\" (from a writer that escapes nothing) stays.
QString UnescapeTypedText(const QString &AText);

// One piece of a content: an element as it stands in the content ("[Msg_Image]...[/Msg_Image]"),
// or the typed text between elements as it was typed.
struct TContentPiece {
    bool Element = false;
    QString Text;
};
// The content in its order of elements and typed text. An element is an opening tag of a known
// kind through the first closing tag of that kind after it; a tag left open is typed text.
// AAsTyped false leaves the typed text in its content form (for readers that reduce it first).
QList<TContentPiece> SplitContent(const QString &AContent, bool AAsTyped = true);
// The content with its typed text as typed and its elements as written: what goes to a reader
// outside the program (a visitor's page, a phone).
QString ContentAsTyped(const QString &AContent);

// A file's name (or a path) as it stands inside an element ("[Msg_File]", "[Msg_ReceiveFile]",
// ...) and in the fields of an element list: each "%", "|", "[", "]" and line break written as
// "%" and two hexadecimal digits, so that no name a file system allows can end its element,
// open another one or split the fields around it.
QString FileNameInCode(const QString &AName);
// The name as it was: exactly the escapes above undone; any other "%" stays as it is.
QString FileNameFromCode(const QString &AText);

// One line of an element list: the element's code, the local file of the line (empty when it
// names none) and what follows the file (the status a stored transfer record keeps).
struct TElementLine {
    QString Code;
    QString File;
    QString Rest;
    // The line holds a field after the file (a record's status, empty or not).
    bool HasRest = false;
};
// The line of an element list for the code and its local file: "code|file", the file in code
// form.
QString ElementLine(const QString &ACode, const QString &AFile);
// The line read back: the code runs from the opening tag at the line's start through the first
// closing tag of its kind (letter case aside); then "|", the file, and "|" and the rest when
// there is more. False for a line that does not begin with a whole element.
bool ReadElementLine(const QString &ALine, TElementLine &AResult);
