#include "ColumnChoice.h"

#include <QStringList>
#include <algorithm>

#include "ContactColumns.h"

namespace corvilo::exchange {

namespace {

constexpr QChar kEscape = u'\\';
constexpr QChar kOccurrence = u'#';
constexpr QChar kKeyword = u'@';
constexpr QStringView kComposedNameKeyword = u"name";

bool isEscapable(QChar c) {
    return c == u',' || c == u'=' || c == kEscape || c == kOccurrence || c == kKeyword;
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

// `text` without its escapes; in `*lastMark`, where in the result the last "#" that no
// backslash escaped stands (-1 for none).
QString unescaped(QStringView text, qsizetype* lastMark = nullptr) {
    QString plain;
    plain.reserve(text.size());
    if (lastMark) *lastMark = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kEscape && i + 1 < text.size() && isEscapable(text[i + 1])) {
            ++i;
        } else if (text[i] == kOccurrence && lastMark) {
            *lastMark = plain.size();
        }
        plain.append(text[i]);
    }
    return plain;
}

bool allDigits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString syntaxError(QStringView pair) {
    return QStringLiteral(
               "對應「%1」不對:應寫成 欄位=來源欄,欄位是 CNAME、ENAME、SEX、BDAY、"
               "ADDRESS、TP、EMAIL、ICQ、REMARK 之一")
        .arg(unescaped(pair));
}

// "@name": the composed name, for the two name fields only. An "@" that no backslash
// escapes starts a keyword wherever COLUMN begins with it, so that no column's name is
// taken for one.
bool addKeyword(ColumnChoice& choice, int field, QStringView keyword, QString* error) {
    if (keyword.compare(kComposedNameKeyword, Qt::CaseInsensitive) != 0) {
        *error =
            QStringLiteral("不認得「@%1」:@name 是由姓名欄組成的姓名;名稱以 @ 開頭的來源欄寫成 \\@")
                .arg(unescaped(keyword));
        return false;
    }
    if (field != data::kCName && field != data::kEName) {
        *error = QStringLiteral("@name(由姓名欄組成的姓名)只能填入 CNAME 或 ENAME");
        return false;
    }
    choice.addComposedName(field);
    return true;
}

// COLUMN, or COLUMN#N for the N-th of the columns so named (a "#" that ends COLUMN before
// digits only; "\#" is a "#" of the name).
bool addColumn(ColumnChoice& choice, int field, QStringView column, QString* error) {
    qsizetype mark = -1;
    QString name = unescaped(column, &mark);
    int occurrence = 0;
    const QStringView number = mark < 0 ? QStringView() : QStringView(name).sliced(mark + 1);
    if (allDigits(number)) {
        bool ok = false;
        const int nth = number.toInt(&ok);
        if (!ok || nth < 1) {
            *error = QStringLiteral("「%1」的欄序不對:同名的欄由 #1 數起").arg(name);
            return false;
        }
        occurrence = nth - 1;
        name.truncate(mark);
    }
    choice.add(field, std::move(name), occurrence);
    return true;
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
            *error = syntaxError(pair);
            return std::nullopt;
        }
        const QStringView column = pair.sliced(equals + 1);
        const QStringView keyword = column.trimmed();
        const bool added = keyword.startsWith(kKeyword)
                               ? addKeyword(choice, *field, keyword.sliced(1), error)
                               : addColumn(choice, *field, column, error);
        if (!added) return std::nullopt;
    }
    return choice;
}

}  // namespace corvilo::exchange
