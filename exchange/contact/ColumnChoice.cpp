#include "ColumnChoice.h"

#include <QStringList>

#include "ContactColumns.h"

namespace corvilo::exchange {

namespace {

constexpr QChar kEscape = u'\\';

bool isEscapable(QChar c) {
    return c == u',' || c == u'=' || c == kEscape;
}

// `text` cut at each comma that no backslash escapes; the pieces keep their escapes.
QList<QStringView> splitPairs(QStringView text) {
    QList<QStringView> pairs;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kEscape && i + 1 < text.size() && isEscapable(text[i + 1])) {
            ++i;
        } else if (text[i] == u',') {
            pairs.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    pairs.append(text.sliced(start));
    return pairs;
}

QString unescaped(QStringView text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kEscape && i + 1 < text.size() && isEscapable(text[i + 1])) ++i;
        plain.append(text[i]);
    }
    return plain;
}

}  // namespace

std::optional<ColumnChoice> ColumnChoice::fromText(QStringView text, QString* error) {
    ColumnChoice choice;
    for (QStringView pair : splitPairs(text)) {
        if (pair.trimmed().isEmpty()) continue;
        // A field's name holds no "=", so the first one ends it; the column may hold more.
        const qsizetype equals = pair.indexOf(u'=');
        const std::optional<int> field =
            equals < 0 ? std::nullopt : data::columnByName(pair.first(equals).trimmed());
        if (!field) {
            *error = QStringLiteral(
                         "對應「%1」不對:應寫成 欄位=來源欄,欄位是 CNAME、ENAME、SEX、BDAY、"
                         "ADDRESS、TP、EMAIL、ICQ、REMARK 之一")
                         .arg(unescaped(pair));
            return std::nullopt;
        }
        choice.add(*field, unescaped(pair.sliced(equals + 1)));
    }
    return choice;
}

}  // namespace corvilo::exchange
