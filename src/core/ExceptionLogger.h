// The one place where an operation reports an exception it caught and swallowed, and the
// logging scope of a unit: its names, the catch around its operations, and the handlers of
// server documents it subscribes to, each run inside that catch.
#pragma once

#include "core/BindingEvents.h"
#include "core/Exception.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class TBitDocument;

// Writes "[error]:..., [modulename]:..., [unitname]:..., [methodname]:..., [position]:..."
// to the debugger output. Never throws.
void LogException(const QString &message, const QString &moduleName, const QString &unitName,
                  const QString &methodName, const QString &position = QString());

// Where a unit logs its failures from: the unit ("Client.Contacts"), the class its
// operations are logged under ("TContactManager") and the tag of its handlers of server
// documents ("TNotifyFromServer" for the session and most managers, otherwise the class).
// A unit of several classes gives an empty class and names "Class.method" itself.
class TLogScope {
public:
    // Where a line goes: the arguments of LogException.
    using TWriter = void (*)(const QString &, const QString &, const QString &, const QString &,
                             const QString &);

    TLogScope(const char *AUnit, const char *AClass, const char *AHandlerTag = nullptr);
    // A unit of another module (the widget toolkit), whose lines go to that module's writer.
    TLogScope(TWriter AWriter, const char *AModule, const char *AUnit, const char *AClass);

    const QString &Unit() const { return FUnit; }

    // Logs under "Class.method".
    void Log(const std::exception &AError, const QString &AMethod,
             const QString &APosition = QString()) const;
    void Log(const std::exception &AError, const char *AMethod) const
    {
        Log(AError, QLatin1String(AMethod));
    }
    // Logs a failure that raised nothing, under "Class.method".
    void LogText(const QString &AMessage, const QString &AMethod) const;
    void LogText(const QString &AMessage, const char *AMethod) const
    {
        LogText(AMessage, QLatin1String(AMethod));
    }
    // Logs under "HandlerTag.handler".
    void LogHandler(const std::exception &AError, const QString &AHandler) const;
    void LogHandler(const std::exception &AError, const char *AHandler) const
    {
        LogHandler(AError, QLatin1String(AHandler));
    }

    // Runs the body; a failure is logged under the method's name and swallowed (whatever was
    // thrown: a worker's loop must never take the process down). The method is a `const char *`
    // or, where the unit composes it, a QString.
    template <typename Method, typename Body> void Guard(const Method &AMethod, Body ABody) const
    {
        static_assert(std::is_void_v<std::invoke_result_t<Body>>,
                      "a body with a result takes the Guard with a fallback");
        try {
            ABody();
        } catch (const std::exception &e) {
            Log(e, AMethod);
        } catch (...) {
            LogText(QStringLiteral("unknown exception"), AMethod);
        }
    }
    // The same for a body with a result: a failure gives the fallback.
    template <typename Method, typename Body, typename T = std::invoke_result_t<Body>>
    T Guard(const Method &AMethod, std::type_identity_t<T> AFallback, Body ABody) const
    {
        try {
            return ABody();
        } catch (const std::exception &e) {
            Log(e, AMethod);
        } catch (...) {
            LogText(QStringLiteral("unknown exception"), AMethod);
        }
        return AFallback;
    }

    // Subscribes the owner's handler to a server document. The handler, a member or a
    // callable taking the owner first, takes the subscription
    // (`void OnAddContactAckExecute(TBindingEvent *Sender)`) or the document
    // (`void OnAddAck(const TBitDocument &)`); it runs inside the catch and its failures are
    // logged with its name, which follows from the document's name ("Contacts.AddContact[ACK]"
    // is handled by "OnAddContactAckExecute", "Server:ForceOffline" by
    // "OnServer_ForceOfflineExecute") unless AHandlerName gives another.
    template <class Owner, typename Handler>
    [[nodiscard]] std::unique_ptr<TBindingEvent> Bind(Owner *AOwner, const QString &AName,
                                                      Handler AHandler,
                                                      const QString &AHandlerName = {}) const
    {
        const QString handler = AHandlerName.isEmpty() ? HandlerNameOf(AName) : AHandlerName;
        return std::make_unique<TBindingEvent>(
            AName, [this, AOwner, AHandler, handler](TBindingEvent *ASender) {
                try {
                    if constexpr (std::is_invocable_v<Handler, Owner *, TBindingEvent *>)
                        std::invoke(AHandler, AOwner, ASender);
                    else if (const TBitDocument *doc = ASender->Param1As<TBitDocument>())
                        std::invoke(AHandler, AOwner, *doc);
                    else
                        throw Exception(QStringLiteral("A server document without content"));
                } catch (const std::exception &e) {
                    LogHandler(e, handler);
                }
            });
    }

    // The handler's name a document's name implies.
    static QString HandlerNameOf(const QString &ADocumentName);

private:
    QString MethodName(const QString &AMethod) const;

    TWriter FWriter;
    QString FModule;
    QString FUnit;
    QString FClass;
    QString FHandlerTag;
};
