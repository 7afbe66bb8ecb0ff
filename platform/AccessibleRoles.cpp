/*
 * Keeps a table from class name to role, which one Qt accessibility factory consults when an
 * interface is requested.
 */
#include "AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace corvilo::platform {

namespace {

QHash<QString, QAccessible::Role>& assignedRoles() {
    static QHash<QString, QAccessible::Role> roles;
    return roles;
}

QAccessibleInterface* withAssignedRole(const QString& className, QObject* object) {
    const auto role = assignedRoles().constFind(className);
    auto* widget = qobject_cast<QWidget*>(object);
    // Null leaves the object to Qt's other factories.
    if (role == assignedRoles().constEnd() || widget == nullptr) return nullptr;
    return new QAccessibleWidget(widget, *role);
}

}  // namespace

void AccessibleRoles::assign(const char* className, QAccessible::Role role) {
    // An empty table marks the first call, so the factory is installed once; the insert must
    // follow this check.
    if (assignedRoles().isEmpty()) QAccessible::installFactory(&withAssignedRole);
    assignedRoles().insert(QString::fromLatin1(className), role);
}

}  // namespace corvilo::platform
