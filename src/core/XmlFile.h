// The small XML files of the client (settings, remembered accounts, web applications): a
// tree of elements with their texts, read from UTF-16 (with or without byte-order mark) or
// UTF-8, and written as UTF-16LE with a byte-order mark and a declaration naming UTF-16.
#pragma once

#include "core/FileWrite.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One element: a name, its own text (the character data directly inside it) and its child
// elements in document order. Attributes, comments and processing instructions are not kept.
class TXmlElement {
public:
    explicit TXmlElement(const QString &AName = QString(), const QString &AText = QString());

    const QString &Name() const { return FName; }
    const QString &Text() const { return FText; }
    void SetText(const QString &AText) { FText = AText; }

    int ChildCount() const { return int(FChildren.size()); }
    TXmlElement *Child(int index) const { return FChildren.at(size_t(index)).get(); }
    // The first child of exactly that name (letter case counts), or nullptr.
    TXmlElement *FindChild(QStringView AName) const;
    // Appends a child and returns it.
    TXmlElement *AddChild(const QString &AName, const QString &AText = QString());
    // Appends a copy of the element with all of its children, and returns it.
    TXmlElement *AddCopy(const TXmlElement &AElement);
    // Whether both hold the same name, text and children, all the way down.
    bool SameAs(const TXmlElement &AOther) const;

private:
    friend std::unique_ptr<TXmlElement> ParseXml(const QByteArray &);
    QString FName;
    QString FText;
    std::vector<std::unique_ptr<TXmlElement>> FChildren;
};

// The document element of the XML bytes. Raises Exception for text that is not well-formed
// XML, an encoding that cannot be decoded, or a document without an element.
std::unique_ptr<TXmlElement> ParseXml(const QByteArray &ABytes);
// The same for a file; raises Exception when it cannot be read.
std::unique_ptr<TXmlElement> LoadXmlFile(const QString &AFileName);

// The document with the declaration version "1.0" and encoding "UTF-16", indented, encoded as
// UTF-16LE with a byte-order mark. Characters that XML 1.0 cannot carry are left out.
QByteArray WriteXml(const TXmlElement &ARoot);
// Writes the document to the file, replacing it only once the new one is complete. The file
// is readable by its owner only (0600) and missing folders are created private (0700).
// A write that fails leaves the older file as it was, and says why. A private file that already
// holds the same bytes is not written again.
TFileWrite SaveXmlFile(const QString &AFileName, const TXmlElement &ARoot);

// ---- Files that every copy of the program on this home shares ----------------------------
//
// Two copies of the program may run on one home (two accounts side by side, or two sign-ins
// of one person). Each reads a settings file when it starts and saves it later: a save that
// wrote its whole copy back would undo what the other copy saved meanwhile. So a save writes
// only what this copy changed since it last read or wrote the file onto what the file holds
// now: the file as this copy last read or wrote it (the base), the file as this copy would
// write it now (ours) and the file as it is now (the disk) decide each setting and each entry.

// The settings of AOurs over the disk's: AOurs's elements in AOurs's order, each one AOurs's
// where it differs from the base's of the same name (this copy set it) and otherwise the
// disk's of that name (another copy may have set it), or AOurs's where the disk has none.
// With ALevels 2 the children are sections whose own children are the settings.
std::unique_ptr<TXmlElement> MergeSettings(const TXmlElement &ABase, const TXmlElement &AOurs,
                                           const TXmlElement &ADisk, int ALevels = 1);

// One entry of a list (a remembered account, a server entry) and the key it is known by. The
// n-th entry of a key in one list stands for the n-th entry of that key in another.
struct TXmlEntry {
    QString Key;
    const TXmlElement *Element = nullptr;
};
using TXmlEntries = std::vector<TXmlEntry>;

// The entries of the disk with this copy's changes since the base: an entry this copy removed
// goes, one it changed or added is put in its place (or at the end, where no entry of its key
// is left: the later save wins), one it left alone stays as the disk has it (or stays away,
// when another copy removed it). AFirst, when given, is the key of an entry this copy put
// first: it is written whatever it holds, first.
TXmlEntries MergeEntries(const TXmlEntries &ABase, const TXmlEntries &AOurs,
                         const TXmlEntries &ADisk, const QString &AFirst = QString());

// Saves a shared file: under a lock beside it (another copy saving at the same moment waits,
// and a lock left by a copy that died is taken over), reads the file as it is now and writes
// what AMerge makes of it through SaveXmlFile; a file that is missing or cannot be read gets
// AOurs whole.
TFileWrite SaveSharedXmlFile(
    const QString &AFileName, const TXmlElement &AOurs,
    const std::function<std::unique_ptr<TXmlElement>(const TXmlElement &ADisk)> &AMerge);
// The lock file that SaveSharedXmlFile holds while it saves the file.
QString SharedFileLockName(const QString &AFileName);
