#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvilo::exchange::ContactText {

// Whether a text holds Chinese, Japanese or Korean script: such a name is a Chinese name
// (CNAME), any other an English one (ENAME).
bool hasEastAsianScript(QStringView text);

// A name from its parts, as it is written: family name first without spaces for an East
// Asian name ("王" "小明" is 王小明), else given name first with spaces.
QString composeName(const QString& family, const QString& given, const QString& additional = {},
                    const QString& prefix = {}, const QString& suffix = {});

// An address from its parts in vCard ADR order (post office box; extended; street;
// locality; region; postal code; country): largest unit first without separators for an
// East Asian address, as it is written there, else in that order with ", ".
QString composeAddress(const QStringList& parts);

// A column's heading as the browse grid shows it ("中文姓名"), which the CSV files use.
QString columnHeading(int column);

// Texts joined with `separator`, leaving out the empty ones.
QString joinNonEmpty(const QStringList& parts, QStringView separator);

}  // namespace corvilo::exchange::ContactText
