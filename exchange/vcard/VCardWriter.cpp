#include "VCardWriter.h"

#include <QDate>
#include <QUrl>

#include "VCardText.h"

namespace corvilo::exchange {

using data::ContactRecord;

namespace {

// One content line written in place: the name with its parameters, the value in pieces
// (escaped texts, literal separators), then folded if it is longer than a line may be.
class ContentLine {
public:
    ContentLine(QByteArray& out, QByteArrayView nameAndParameters) : out_(out), start_(out.size()) {
        out_.append(nameAndParameters).append(':');
    }
    ContentLine& text(QStringView value) {
        VCardText::appendEscaped(out_, value);
        return *this;
    }
    ContentLine& plain(QStringView value) {
        VCardText::appendUtf8(out_, value);
        return *this;
    }
    ContentLine& bytes(QByteArrayView value) {
        out_.append(value);
        return *this;
    }
    void end() {
        if (out_.size() - start_ <= 75) {
            out_.append("\r\n");
            return;
        }
        const QByteArray line = out_.sliced(start_);
        out_.truncate(start_);
        VCardText::appendFolded(out_, line);
    }

private:
    QByteArray& out_;
    qsizetype start_;
};

void appendText(QByteArray& out, QByteArrayView nameAndParameters, QStringView value) {
    ContentLine(out, nameAndParameters).text(value).end();
}

// yyyy-mm-dd, digits where digits belong (the date itself is checked by QDate).
bool looksLikeIsoDate(QStringView text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return false;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < u'0' || text[i] > u'9') return false;
    }
    return true;
}

// The structured name for clients that want one.
void appendStructuredName(QByteArray& out, const ContactRecord& record) {
    ContentLine(out, "N").bytes(VCardWriter::structuredNameValue(record)).end();
}

void appendNames(QByteArray& out, const ContactRecord& record, VCardVersion version) {
    const QString& cname = record[data::kCName];
    const QString& ename = record[data::kEName];
    // Both names are the same name in two languages: ALTID says so in 4.0, and LANGUAGE
    // tells the reader which is which.
    const bool v4 = version == VCardVersion::V40;
    if (!cname.isEmpty())
        appendText(out, v4 ? "FN;LANGUAGE=zh-Hant;ALTID=1" : "FN;LANGUAGE=zh-Hant", cname);
    if (!ename.isEmpty()) appendText(out, v4 ? "FN;LANGUAGE=en;ALTID=1" : "FN;LANGUAGE=en", ename);
    if (cname.isEmpty() && ename.isEmpty()) appendText(out, "FN", QStringView());
    appendStructuredName(out, record);
}

void appendSex(QByteArray& out, const QString& sex, VCardVersion version) {
    if (sex.isEmpty()) return;
    if (version == VCardVersion::V40)
        ContentLine(out, "GENDER").bytes(VCardWriter::sexCode(sex)).bytes(";").text(sex).end();
    else
        appendText(out, "X-GENDER", sex);
}

void appendBirthday(QByteArray& out, const QString& birthday, VCardVersion version) {
    if (birthday.isEmpty()) return;
    bool asText = false;
    const QByteArray value = VCardWriter::birthdayValue(birthday, version, &asText);
    ContentLine(out, asText ? "BDAY;VALUE=text" : "BDAY").bytes(value).end();
}

void appendAddress(QByteArray& out, const QString& address, VCardVersion version) {
    if (address.isEmpty()) return;
    if (version == VCardVersion::V40) {
        const QByteArray label = VCardText::encodeCaretEscapes(address).toUtf8();
        ContentLine(out, "ADR;LABEL=\"" + label + '"')
            .bytes(";;")
            .text(address)
            .bytes(";;;;")
            .end();
    } else {
        ContentLine(out, "ADR").bytes(";;").text(address).bytes(";;;;").end();
        appendText(out, "LABEL", address);
    }
}

void appendIcq(QByteArray& out, const QString& icq, VCardVersion version) {
    if (icq.isEmpty()) return;
    if (version == VCardVersion::V40) {
        // A line break comes back as LF, as it does from every other field.
        QString number = icq;
        number.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        ContentLine(out, "IMPP").bytes("icq:").bytes(QUrl::toPercentEncoding(number)).end();
    } else {
        appendText(out, "X-ICQ", icq);
    }
}

}  // namespace

QByteArray VCardWriter::sexCode(const QString& sex) {
    const QString value = sex.trimmed().toLower();
    if (value == u"男" || value == u"m" || value == u"male" || value == u"男性") return "M";
    if (value == u"女" || value == u"f" || value == u"female" || value == u"女性") return "F";
    return QByteArray();
}

// A Chinese name is the family name, as it is written family first.
QByteArray VCardWriter::structuredNameValue(const ContactRecord& record) {
    QByteArray out;
    const auto text = [&out](QStringView value) { VCardText::appendEscaped(out, value); };
    const QString& cname = record[data::kCName];
    const QStringView ename = QStringView(record[data::kEName]).trimmed();
    const qsizetype space = ename.lastIndexOf(u' ');
    if (!cname.isEmpty()) {
        text(cname);
        out.append(";;;;");
    } else if (space < 0) {
        text(ename);
        out.append(";;;;");
    } else {
        text(ename.sliced(space + 1));
        out.append(';');
        text(ename.first(space).trimmed());
        out.append(";;;");
    }
    return out;
}

// A birthday that is a date in the form yyyy-mm-dd is written as a date; any other text
// as text, so that it comes back as it was typed.
QByteArray VCardWriter::birthdayValue(const QString& birthday, VCardVersion version, bool* asText) {
    const QDate date =
        looksLikeIsoDate(birthday) ? QDate::fromString(birthday, Qt::ISODate) : QDate();
    *asText = !date.isValid();
    QByteArray out;
    if (*asText)
        VCardText::appendEscaped(out, birthday);
    else if (version == VCardVersion::V40)
        out = date.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    else
        out = birthday.toLatin1();
    return out;
}

void VCardWriter::append(QByteArray& out, const ContactRecord& record, const QString& uid,
                         VCardVersion version) {
    const bool v4 = version == VCardVersion::V40;
    out.append("BEGIN:VCARD\r\n");
    out.append(v4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
    out.append("PRODID:-//Corvilo//CorviloExchange//ZH-TW\r\n");
    if (!uid.isEmpty()) {
        ContentLine line(out, "UID");
        if (v4)
            line.plain(uid);
        else
            line.text(uid);
        line.end();
    }
    appendNames(out, record, version);
    appendSex(out, record[data::kSex], version);
    appendBirthday(out, record[data::kBDay], version);
    appendAddress(out, record[data::kAddress], version);
    if (!record[data::kTp].isEmpty())
        appendText(out, v4 ? "TEL;TYPE=voice;VALUE=text" : "TEL;TYPE=VOICE", record[data::kTp]);
    if (!record[data::kEmail].isEmpty())
        appendText(out, v4 ? "EMAIL" : "EMAIL;TYPE=INTERNET", record[data::kEmail]);
    appendIcq(out, record[data::kIcq], version);
    if (!record[data::kRemark].isEmpty()) appendText(out, "NOTE", record[data::kRemark]);
    out.append("END:VCARD\r\n");
}

}  // namespace corvilo::exchange
