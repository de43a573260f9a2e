// The small XML files of the client (settings, remembered accounts, web applications): a
// tree of elements with their texts, read from UTF-16 (with or without byte-order mark) or
// UTF-8, and written as UTF-16LE with a byte-order mark and a declaration naming UTF-16.
#pragma once

#include "core/FileWrite.h"

#include <QByteArray>
#include <QString>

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
