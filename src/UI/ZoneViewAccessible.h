// What assistive technology sees of a zone view: a list whose items are the rows the last
// layout placed, the selected row being the current one.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The interface of a zone view, for QAccessible::installFactory; null for other objects.
QAccessibleInterface *ZoneViewAccessibleFactory(const QString &AClassName, QObject *AObject);
