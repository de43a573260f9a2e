#include "core/JSOLECLASS.h"

#include "core/AppPaths.h"
#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValue>

namespace {

QString ScriptError(const QJSValue &value)
{
    return QStringLiteral("%1 (%2:%3)")
        .arg(value.toString(), value.property(QStringLiteral("fileName")).toString(),
             value.property(QStringLiteral("lineNumber")).toString());
}

} // namespace

TJSOLECLASS::TJSOLECLASS(const QString &AFolder) : FEngine(std::make_unique<QJSEngine>())
{
    // The scripts' folder JS lies beside the program, or in the installed share folder.
    const QDir folder(
        AFolder.isEmpty()
            ? QFileInfo(AppPaths::Shipped(QStringLiteral("JS"), QStringLiteral("function.js")))
                  .path()
            : AFolder);
    for (const char *name :
         {"JS/rollups/aes.js", "JS/components/format-hex.js", "JS/function.js"}) {
        const QString path = folder.filePath(QLatin1String(name));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(
                QStringLiteral("The script %1 cannot be read: %2").arg(path, file.errorString()));
        const QJSValue result = FEngine->evaluate(QString::fromUtf8(file.readAll()), path);
        if (result.isError())
            throw Exception(
                QStringLiteral("The script %1 does not run: %2").arg(path, ScriptError(result)));
    }
}

TJSOLECLASS::~TJSOLECLASS() = default;

QString TJSOLECLASS::Eval(const QString &AExpression)
{
    const QJSValue result = FEngine->evaluate(AExpression);
    if (result.isError())
        throw Exception(QStringLiteral("The script call failed: ") + ScriptError(result));
    return result.toString();
}

QString TJSOLECLASS::Encrypt(const QString &AText, const QString &AKey, const QString &AIV)
{
    QJSValue function = FEngine->globalObject().property(QStringLiteral("encrypt"));
    if (!function.isCallable())
        throw Exception(QStringLiteral("The scripts define no function encrypt"));
    const QJSValue result = function.call({QJSValue(AText), QJSValue(AKey), QJSValue(AIV)});
    if (result.isError())
        throw Exception(QStringLiteral("The script call failed: ") + ScriptError(result));
    return result.toString();
}
