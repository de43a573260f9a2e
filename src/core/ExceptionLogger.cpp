#include "core/ExceptionLogger.h"

#include "core/Exception.h"
#include "platform/DebugOutput.h"

void LogException(const QString &message, const QString &moduleName, const QString &unitName,
                  const QString &methodName, const QString &position)
{
    try {
        OutputDebugString(QStringLiteral("[error]:%1, [modulename]:%2, [unitname]:%3, "
                                         "[methodname]:%4, [position]:%5")
                              .arg(message, moduleName, unitName, methodName, position));
    } catch (...) {
    }
}

namespace {

// The module of every unit of the core and the domain.
const QString kModule = QStringLiteral("Tolva.exe");

QString MessageOf(const std::exception &AError)
{
    if (const auto *known = dynamic_cast<const Exception *>(&AError))
        return known->Message();
    return QString::fromUtf8(AError.what());
}

} // namespace

TLogScope::TLogScope(const char *AUnit, const char *AClass, const char *AHandlerTag)
    : FUnit(QString::fromLatin1(AUnit)), FClass(QString::fromLatin1(AClass)),
      FHandlerTag(QString::fromLatin1(AHandlerTag ? AHandlerTag : AClass))
{
}

void TLogScope::Log(const std::exception &AError, const QString &AMethod,
                    const QString &APosition) const
{
    LogException(MessageOf(AError), kModule, FUnit, MethodName(AMethod), APosition);
}

void TLogScope::LogText(const QString &AMessage, const char *AMethod) const
{
    LogException(AMessage, kModule, FUnit, MethodName(QLatin1String(AMethod)));
}

QString TLogScope::MethodName(const QString &AMethod) const
{
    return FClass.isEmpty() ? AMethod : FClass + u'.' + AMethod;
}

void TLogScope::LogHandler(const std::exception &AError, const QString &AHandler) const
{
    LogException(MessageOf(AError), kModule, FUnit, FHandlerTag + u'.' + AHandler);
}

QString TLogScope::HandlerNameOf(const QString &ADocumentName)
{
    static const QString push = QStringLiteral("Server:");
    static const QString reply = QStringLiteral("[ACK]");
    if (ADocumentName.startsWith(push))
        return QStringLiteral("OnServer_") + ADocumentName.mid(push.size())
               + QStringLiteral("Execute");
    QString operation = ADocumentName.mid(ADocumentName.indexOf(u'.') + 1);
    if (operation.endsWith(reply))
        operation = operation.left(operation.size() - reply.size()) + QStringLiteral("Ack");
    return QStringLiteral("On") + operation + QStringLiteral("Execute");
}
