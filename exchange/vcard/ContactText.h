#pragma once

#include <QString>
#include <QStringView>

namespace corvilo::exchange::ContactText {

// Whether a text holds Chinese, Japanese or Korean script: such a name is a Chinese name
// (CNAME), any other an English one (ENAME).
bool hasEastAsianScript(QStringView text);

// Texts joined with `separator`, leaving out the empty ones.
QString joinNonEmpty(const QStringList& parts, QStringView separator);

}  // namespace corvilo::exchange::ContactText
