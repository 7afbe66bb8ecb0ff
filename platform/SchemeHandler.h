#pragma once

#include <QString>

namespace corvilo::platform {

// The desktop's registered handler of a URI scheme (tel, mailto, https...), as
// `xdg-mime query default x-scheme-handler/<scheme>` names it.
class SchemeHandler {
public:
    // The handler's desktop file, or an empty text when none is registered, the query
    // fails or xdg-mime is missing.
    static QString defaultFor(const QString& scheme);
};

}  // namespace corvilo::platform
