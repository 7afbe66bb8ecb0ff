#include "VCardWriter.h"

#include <QDate>
#include <QUrl>

#include "VCardText.h"

namespace corvilo::exchange {

using data::ContactRecord;

namespace {

// One content line: the name with its parameters, and the already escaped value.
void appendLine(QByteArray& out, QByteArrayView nameAndParameters, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    if (nameAndParameters.size() + 1 + utf8.size() <= 75) {
        out.append(nameAndParameters).append(':').append(utf8).append("\r\n");
        return;
    }
    QByteArray line;
    line.reserve(nameAndParameters.size() + 1 + utf8.size());
    line.append(nameAndParameters).append(':').append(utf8);
    VCardText::appendFolded(out, line);
}

// yyyy-mm-dd, digits where digits belong (the date itself is checked by QDate).
bool looksLikeIsoDate(QStringView text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return false;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < u'0' || text[i] > u'9') return false;
    }
    return true;
}

// The structured name for clients that want one: a Chinese name as the family name, as
// it is written family first; an English name "Given Family" split at its last space.
QString structuredName(const ContactRecord& record) {
    const QString& cname = record[data::kCName];
    if (!cname.isEmpty()) return VCardText::escape(cname) + QStringLiteral(";;;;");
    const QString ename = record[data::kEName].trimmed();
    const qsizetype space = ename.lastIndexOf(u' ');
    if (space < 0) return VCardText::escape(ename) + QStringLiteral(";;;;");
    return VCardText::escape(ename.mid(space + 1)) + u';' +
           VCardText::escape(ename.left(space).trimmed()) + QStringLiteral(";;;");
}

void appendNames(QByteArray& out, const ContactRecord& record, VCardVersion version) {
    const QString& cname = record[data::kCName];
    const QString& ename = record[data::kEName];
    // Both names are the same name in two languages: ALTID says so in 4.0, and LANGUAGE
    // tells the reader which is which.
    const QByteArray alternative =
        version == VCardVersion::V40 ? QByteArrayLiteral(";ALTID=1") : QByteArray();
    if (!cname.isEmpty())
        appendLine(out, "FN;LANGUAGE=zh-Hant" + alternative, VCardText::escape(cname));
    if (!ename.isEmpty()) appendLine(out, "FN;LANGUAGE=en" + alternative, VCardText::escape(ename));
    if (cname.isEmpty() && ename.isEmpty()) appendLine(out, "FN", QString());
    appendLine(out, "N", structuredName(record));
}

QByteArray sexCode(const QString& sex) {
    const QString value = sex.trimmed().toLower();
    if (value == u"男" || value == u"m" || value == u"male" || value == u"男性") return "M";
    if (value == u"女" || value == u"f" || value == u"female" || value == u"女性") return "F";
    return QByteArray();
}

void appendSex(QByteArray& out, const QString& sex, VCardVersion version) {
    if (sex.isEmpty()) return;
    if (version == VCardVersion::V40) {
        appendLine(out, "GENDER",
                   QString::fromLatin1(sexCode(sex)) + u';' + VCardText::escape(sex));
    } else {
        appendLine(out, "X-GENDER", VCardText::escape(sex));
    }
}

// A birthday that is a date in the form yyyy-mm-dd is written as a date; any other text
// as text, so that it comes back as it was typed.
void appendBirthday(QByteArray& out, const QString& birthday, VCardVersion version) {
    if (birthday.isEmpty()) return;
    const QDate date =
        looksLikeIsoDate(birthday) ? QDate::fromString(birthday, Qt::ISODate) : QDate();
    if (date.isValid()) {
        appendLine(
            out, "BDAY",
            version == VCardVersion::V40 ? date.toString(QStringLiteral("yyyyMMdd")) : birthday);
        return;
    }
    appendLine(out, "BDAY;VALUE=text", VCardText::escape(birthday));
}

void appendAddress(QByteArray& out, const QString& address, VCardVersion version) {
    if (address.isEmpty()) return;
    const QString structured =
        QStringLiteral(";;") + VCardText::escape(address) + QStringLiteral(";;;;");
    if (version == VCardVersion::V40) {
        const QByteArray label = VCardText::encodeCaretEscapes(address).toUtf8();
        appendLine(out, "ADR;LABEL=\"" + label + '"', structured);
    } else {
        appendLine(out, "ADR", structured);
        appendLine(out, "LABEL", VCardText::escape(address));
    }
}

void appendIcq(QByteArray& out, const QString& icq, VCardVersion version) {
    if (icq.isEmpty()) return;
    if (version == VCardVersion::V40) {
        // A line break comes back as LF, as it does from every other field.
        QString number = icq;
        number.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        appendLine(out, "IMPP",
                   QStringLiteral("icq:") + QString::fromLatin1(QUrl::toPercentEncoding(number)));
    } else {
        appendLine(out, "X-ICQ", VCardText::escape(icq));
    }
}

}  // namespace

void VCardWriter::append(QByteArray& out, const ContactRecord& record, const QString& uid,
                         VCardVersion version) {
    const bool v4 = version == VCardVersion::V40;
    out.append("BEGIN:VCARD\r\n");
    out.append(v4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
    out.append("PRODID:-//Corvilo//CorviloExchange//ZH-TW\r\n");
    if (!uid.isEmpty()) appendLine(out, "UID", v4 ? uid : VCardText::escape(uid));
    appendNames(out, record, version);
    appendSex(out, record[data::kSex], version);
    appendBirthday(out, record[data::kBDay], version);
    appendAddress(out, record[data::kAddress], version);
    if (!record[data::kTp].isEmpty())
        appendLine(out, v4 ? "TEL;TYPE=voice;VALUE=text" : "TEL;TYPE=VOICE",
                   VCardText::escape(record[data::kTp]));
    if (!record[data::kEmail].isEmpty())
        appendLine(out, v4 ? "EMAIL" : "EMAIL;TYPE=INTERNET",
                   VCardText::escape(record[data::kEmail]));
    appendIcq(out, record[data::kIcq], version);
    if (!record[data::kRemark].isEmpty())
        appendLine(out, "NOTE", VCardText::escape(record[data::kRemark]));
    out.append("END:VCARD\r\n");
}

}  // namespace corvilo::exchange
