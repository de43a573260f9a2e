/*
 * Builds the log lines for failures that a unit catches and swallows. Each logging method of
 * TLogScope takes a message, joins the class or the handler tag to the method's name, and hands
 * the five strings to the scope's writer, which is LogException unless the constructor was given
 * another. Subscriptions made by Bind keep a pointer to the scope, so the scope must outlive them.
 */
#include "core/ExceptionLogger.h"

#include "core/Exception.h"
#include "platform/DebugOutput.h"

void LogException(const QString &message, const QString &moduleName, const QString &unitName,
                  const QString &methodName, const QString &position)
{
    try {
        // One arg call substitutes all five values in a single pass; with chained calls a "%2"
        // inside the message would itself be replaced.
        OutputDebugString(QStringLiteral("[error]:%1, [modulename]:%2, [unitname]:%3, "
                                         "[methodname]:%4, [position]:%5")
                              .arg(message, moduleName, unitName, methodName, position));
    } catch (...) {
    }
}

namespace {

QString MessageOf(const std::exception &AError)
{
    if (const auto *known = dynamic_cast<const Exception *>(&AError))
        return known->Message();
    return QString::fromUtf8(AError.what());
}

} // namespace

TLogScope::TLogScope(const char *AUnit, const char *AClass, const char *AHandlerTag)
    // The module of every unit of the core and the domain. (A literal here: the scopes are
    // themselves statics of other files.)
    : FWriter(LogException), FModule(QStringLiteral("Tolva.exe")),
      FUnit(QString::fromLatin1(AUnit)), FClass(QString::fromLatin1(AClass)),
      FHandlerTag(QString::fromLatin1(AHandlerTag ? AHandlerTag : AClass))
{
}

// FHandlerTag copies FClass, which works because FClass is declared first and so is initialised
// first.
TLogScope::TLogScope(TWriter AWriter, const char *AModule, const char *AUnit, const char *AClass)
    : FWriter(AWriter), FModule(QString::fromLatin1(AModule)), FUnit(QString::fromLatin1(AUnit)),
      FClass(QString::fromLatin1(AClass)), FHandlerTag(FClass)
{
}

void TLogScope::Log(const std::exception &AError, const QString &AMethod,
                    const QString &APosition) const
{
    FWriter(MessageOf(AError), FModule, FUnit, MethodName(AMethod), APosition);
}

void TLogScope::LogText(const QString &AMessage, const QString &AMethod) const
{
    FWriter(AMessage, FModule, FUnit, MethodName(AMethod), QString());
}

QString TLogScope::MethodName(const QString &AMethod) const
{
    return FClass.isEmpty() ? AMethod : FClass + u'.' + AMethod;
}

void TLogScope::LogHandler(const std::exception &AError, const QString &AHandler) const
{
    FWriter(MessageOf(AError), FModule, FUnit, FHandlerTag + u'.' + AHandler, QString());
}

QString TLogScope::HandlerNameOf(const QString &ADocumentName)
{
    static const QString push = QStringLiteral("Server:");
    static const QString reply = QStringLiteral("[ACK]");
    if (ADocumentName.startsWith(push))
        return QStringLiteral("OnServer_") + ADocumentName.mid(push.size())
               + QStringLiteral("Execute");
    // indexOf gives -1 for a name without a dot, so mid(0) keeps it whole.
    // "Contacts.AddContact[ACK]" is cut to "AddContact[ACK]" and then becomes "AddContactAck".
    QString operation = ADocumentName.mid(ADocumentName.indexOf(u'.') + 1);
    if (operation.endsWith(reply))
        operation = operation.left(operation.size() - reply.size()) + QStringLiteral("Ack");
    return QStringLiteral("On") + operation + QStringLiteral("Execute");
}
