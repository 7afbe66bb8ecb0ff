#pragma once

#include <QString>
#include <QStringView>

namespace corvilo::mainModule {

// Removes the blanks (U+0020) at both ends of a text and nothing else: tabs, line breaks
// and the ideographic space U+3000 stay, unlike QString::trimmed().
inline QString TrimSpaces(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin).toString();
}

}  // namespace corvilo::mainModule
