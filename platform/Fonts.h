#pragma once

#include <QStringView>

namespace platform {

// The windows ask for the Traditional Chinese Ming face "新細明體"; this maps it onto the
// faces a Debian desktop has: AR PL UMing TW, then Noto Serif CJK TC.
class Fonts {
public:
    // The face the windows name for their Chinese labels and the grid.
    static constexpr QStringView kMingFamily = u"新細明體";

    static void installSubstitutions();
};

}  // namespace platform
