#include "Fonts.h"

#include <QFont>
#include <QStringList>

namespace platform {

void Fonts::installSubstitutions() {
    QFont::insertSubstitutions(kMingFamily.toString(), {QStringLiteral("AR PL UMing TW"),
                                                        QStringLiteral("Noto Serif CJK TC")});
}

}  // namespace platform
