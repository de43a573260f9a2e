// The script object: a JavaScript engine loaded with the scripts beside the program, through
// which the web-application lists compute the tokens of their links (the function encrypt).
#pragma once

#include <QString>

#include <memory>

class QJSEngine;

class TJSOLECLASS {
public:
    // Loads "JS/rollups/aes.js", "JS/components/format-hex.js" and "JS/function.js" from
    // AFolder (the program's folder when empty). Raises Exception when a script cannot be
    // read or does not run.
    explicit TJSOLECLASS(const QString &AFolder = QString());
    ~TJSOLECLASS();
    TJSOLECLASS(const TJSOLECLASS &) = delete;
    TJSOLECLASS &operator=(const TJSOLECLASS &) = delete;

    // The engine; use it on the UI thread only.
    QJSEngine *Js_OLE() const { return FEngine.get(); }
    // Evaluates an expression and gives its value as text. Raises Exception when the
    // expression throws.
    QString Eval(const QString &AExpression);
    // The token of a web-application link: the script function encrypt called with the three
    // texts as arguments (never spliced into script text). Raises Exception when it throws.
    QString Encrypt(const QString &AText, const QString &AKey, const QString &AIV);

private:
    std::unique_ptr<QJSEngine> FEngine;
};
