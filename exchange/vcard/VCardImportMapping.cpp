/*
 * Turns the properties of one raw card into a contact record, together with the source lines its
 * fields came from. map() gives each card a fresh CardBuilder, which first gathers the group
 * labels, then takes the properties in card order, and only at the end settles what depends on the
 * whole card: the name, the preferred telephone or address, and the remark. A property that is
 * wanted but cannot be decoded refuses the whole card with a problem, while one that no field
 * holds is listed as skipped without being decoded.
 */
#include "VCardImportMapping.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "ContactText.h"
#include "FieldCandidates.h"
#include "Utf8.h"
#include "VCardText.h"

namespace corvilo::exchange {

using data::ContactRecord;

namespace {

// Properties that carry no contact data of their own: never counted as skipped.
bool isBookkeeping(const QByteArray& name) {
    // X-ABLABEL belongs here because the CardBuilder constructor has already collected it;
    // typeLabel() looks it up from there.
    return sameBytes(name, "PRODID") || sameBytes(name, "REV") || sameBytes(name, "X-ABLABEL") ||
           sameBytes(name, "CLIENTPIDMAP") || sameBytes(name, "KIND") ||
           sameBytes(name, "X-ABUID") || sameBytes(name, "X-ABSHOWAS");
}

// Ranks how strongly a property is preferred, a smaller number being stronger. PREF=1 gives 1, a
// PREF that is no number gives 0, TYPE=PREF gives 0, and a property with no preference gives 1000,
// behind the 1 to 100 that vCard 4.0 allows. A bare PREF as in vCard 2.1 is parsed as a TYPE
// value, so it ranks 0 too.
int preferenceRank(const VCardProperty& property) {
    const QByteArrayView pref = property.firstParameterValue("PREF");
    if (!pref.isEmpty()) {
        bool ok = false;
        const int rank = pref.toInt(&ok);
        return ok ? rank : 0;
    }
    return property.hasParameterValue("TYPE", "PREF") ? 0 : 1000;
}

// Apple's address book writes its own labels as "_$!<Mobile>!$_", in English whatever the
// user's language: the ones it has get our words, any other is shown without the marks.
QString cleanedAppleLabel(QString label) {
    if (!label.startsWith(QStringLiteral("_$!<")) || !label.endsWith(QStringLiteral(">!$_")))
        return label;
    static const QHash<QString, QString> kAppleLabels{
        {QStringLiteral("Mobile"), QStringLiteral("行動")},
        {QStringLiteral("iPhone"), QStringLiteral("iPhone")},
        {QStringLiteral("Home"), QStringLiteral("住家")},
        {QStringLiteral("Work"), QStringLiteral("公司")},
        {QStringLiteral("Main"), QStringLiteral("主要")},
        {QStringLiteral("HomeFAX"), QStringLiteral("住家傳真")},
        {QStringLiteral("WorkFAX"), QStringLiteral("公司傳真")},
        {QStringLiteral("OtherFAX"), QStringLiteral("其他傳真")},
        {QStringLiteral("Pager"), QStringLiteral("呼叫器")},
        {QStringLiteral("Other"), QStringLiteral("其他")},
        {QStringLiteral("AssistantPhone"), QStringLiteral("助理")},
        {QStringLiteral("Assistant"), QStringLiteral("助理")},
        {QStringLiteral("Car"), QStringLiteral("車用")},
        {QStringLiteral("Radio"), QStringLiteral("無線電")},
        {QStringLiteral("School"), QStringLiteral("學校")},
        {QStringLiteral("HomePage"), QStringLiteral("首頁")},
        {QStringLiteral("Anniversary"), QStringLiteral("紀念日")},
        {QStringLiteral("Father"), QStringLiteral("父親")},
        {QStringLiteral("Mother"), QStringLiteral("母親")},
        {QStringLiteral("Parent"), QStringLiteral("父母")},
        {QStringLiteral("Brother"), QStringLiteral("兄弟")},
        {QStringLiteral("Sister"), QStringLiteral("姊妹")},
        {QStringLiteral("Child"), QStringLiteral("子女")},
        {QStringLiteral("Friend"), QStringLiteral("朋友")},
        {QStringLiteral("Spouse"), QStringLiteral("配偶")},
        {QStringLiteral("Partner"), QStringLiteral("伴侶")},
        {QStringLiteral("Manager"), QStringLiteral("主管")},
    };
    // Each mark is four characters long and the two cannot overlap, so the length here is never
    // negative: "_$!<Mobile>!$_" has 14 characters and leaves the 6 of "Mobile". A name missing
    // from the table is its own default.
    const QString name = label.mid(4, label.size() - 8);
    return kAppleLabels.value(name, name);
}

// True for an empty text as well, so callers check the length first. Only 0 to 9 count, not the
// digits of other scripts.
bool isAsciiDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// What may end a line for the expression below, which then does not match across it.
bool holdsLineEnd(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\x85' ||
               c == u'\u2028' || c == u'\u2029';
    });
}

// The year, month and day of "yyyymmdd" or "yyyy-mm-dd" with an optional "T..." time,
// read by hand: every card of a file has a birthday. Nothing when the text is neither;
// a time with a line end in it is left to the expression.
std::optional<QDate> birthdayDate(QStringView text, bool* undecided) {
    const auto number = [&](qsizetype at, qsizetype length) {
        return text.sliced(at, length).toInt();
    };
    // A text of the right shape gives a QDate even when there is no such day: "20230230" returns
    // an invalid date, not nothing. The caller tells the two apart with isValid().
    if (text.size() == 8 && isAsciiDigits(text))
        return QDate(number(0, 4), number(4, 2), number(6, 2));
    // The length is tested first, since the indexing and slicing after it need ten characters.
    // Partial dates such as "--0412" or "1980-04" are too short and end here.
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-' || !isAsciiDigits(text.first(4)) ||
        !isAsciiDigits(text.sliced(5, 2)) || !isAsciiDigits(text.sliced(8, 2)))
        return std::nullopt;
    if (text.size() > 10) {
        // Anything but a T after the tenth character means the text is no date, and *undecided
        // stays false, so the expression is not tried.
        if (text[10] != u'T') return std::nullopt;
        if (holdsLineEnd(text.sliced(11))) {
            *undecided = true;
            return std::nullopt;
        }
    }
    return QDate(number(0, 4), number(5, 2), number(8, 2));
}

// Gives the birthday as yyyy-MM-dd, or the value exactly as it came, untrimmed, when it is no date
// of a known shape or names a day that does not exist. "19800229" becomes "1980-02-29", while
// "19810229" stays as it is. The expression runs only for the case birthdayDate() leaves open.
QString formattedBirthday(const QString& value) {
    const QString trimmed = value.trimmed();
    bool undecided = false;
    if (const std::optional<QDate> date = birthdayDate(trimmed, &undecided))
        return date->isValid() ? date->toString(Qt::ISODate) : value;
    if (!undecided) return value;
    static const QRegularExpression extended(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(T.*)?$"));
    const QRegularExpressionMatch match = extended.match(trimmed);
    if (!match.hasMatch()) return value;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    return date.isValid() ? date.toString(Qt::ISODate) : value;
}

// GENDER holds a sex code and then an optional free text, and the text wins where there is one:
// "O;abc" gives "abc", "M" gives the word for male. A code not listed here is returned as written.
QString genderText(const QStringList& parts) {
    if (parts.size() > 1 && !parts[1].isEmpty()) return parts[1];
    const QString sex = parts.value(0).trimmed().toUpper();
    if (sex == u"M") return QStringLiteral("男");
    if (sex == u"F") return QStringLiteral("女");
    if (sex == u"O") return QStringLiteral("其他");
    if (sex == u"N") return QStringLiteral("無");
    if (sex == u"U") return QStringLiteral("不詳");
    return parts.value(0);
}

// The one component of a structured value that holds a text, unescaped (empty when none
// does); nothing when several do. Most addresses are a single line in one component.
std::optional<QString> soleStructuredPart(QStringView text) {
    std::optional<QStringView> sole;
    qsizetype start = 0;
    const auto part = [&](qsizetype end) {
        // Empty components count for nothing, so ";;1 Main St;;;;" has one part, while ";;1 Main
        // St;Springfield;;;" has two and returns nothing, which makes takeAddress() compose the
        // address instead.
        if (end == start) return true;
        if (sole) return false;
        sole = text.sliced(start, end - start);
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps over the character after a backslash, so that an escaped semicolon does not end
        // the component. A backslash at the very end just finishes the loop.
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == u';') {
            if (!part(i)) return std::nullopt;
            start = i + 1;
        }
    }
    if (!part(text.size())) return std::nullopt;
    return sole ? VCardText::unescape(*sole) : QString();
}

// Reads one card's properties into the nine fields.
class CardBuilder {
public:
    // Labels are gathered before any other property is taken, because an X-ABLABEL may stand after
    // the property it names. The builder keeps references and pointers into `card` and `fallback`,
    // so both must outlive it.
    CardBuilder(const RawCard& card, const TextEncoding& fallback)
        : card_(card), fallback_(fallback) {
        for (const VCardProperty& property : card.properties()) {
            if (sameBytes(property.name, "X-ABLABEL") && !property.group.isEmpty())
                groupLabels_.append({property.group, &property});
        }
    }

    std::optional<ContactCard> build(VCardProblem* problem) {
        // The first property that cannot be decoded ends the card; no partly filled contact is
        // returned.
        for (const VCardProperty& property : card_.properties()) {
            if (!take(property)) {
                *problem = problem_;
                return std::nullopt;
            }
        }
        ContactCard result;
        result.line = card_.line;
        result.version = card_.version;
        result.uid = uid_;
        // Must come before skipped_ is read below: when ORG ends up as the name, fillRecord()
        // takes it out of that list.
        fillRecord(result.record, result.sources);
        result.skipped = skipped_ + card_.nestedCards;
        return result;
    }

private:
    // False only when a wanted value could not be decoded. takePerson() and takeDetail() return
    // nothing for a property that is not theirs, which passes it on to the next step; a value they
    // return is final.
    bool take(const VCardProperty& property) {
        if (isBookkeeping(property.name)) return true;
        if (const std::optional<bool> taken = takePerson(property)) return *taken;
        if (const std::optional<bool> taken = takeDetail(property)) return *taken;
        // A company's card names the company alone: its ORG is the name it has.
        if (sameBytes(property.name, "ORG") && !organization_) {
            organization_ = &property;
            // The size before the append below is the index ORG is about to get: after one skipped
            // PHOTO it is 1. Later entries are only appended, so the index stays right until
            // takeOrganizationAsName() uses it.
            organizationSkipped_ = skipped_.size();
        }
        skipped_.append(QString::fromLatin1(property.name));
        return true;
    }

    // The organisation's name (ORG's first part) for a card without a name of its own;
    // for any other card ORG is one of the properties no field holds.
    void takeOrganizationAsName() {
        if (!organization_) return;
        // Tests for empty rather than null, so an N that composes to nothing still leaves room for
        // the organisation. "ORG:Harbour Bakery;Kitchen" then gives "Harbour Bakery". An ORG that
        // cannot be decoded does not refuse the card here; it simply stays among the skipped.
        if (cname_.isEmpty() && ename_.isEmpty()) {
            const std::optional<QString> text = decodedValue(*organization_);
            const QString name =
                text ? VCardText::splitStructured(*text).value(0).trimmed() : QString();
            if (!name.isEmpty()) {
                const bool chinese = ContactText::hasEastAsianScript(name);
                (chinese ? cname_ : ename_) = name;
                sources_.field[chinese ? data::kCName : data::kEName] = organization_->line;
                skipped_.removeAt(organizationSkipped_);
            }
        }
    }

    // The person's name, sex and birthday; nothing when `property` is none of them.
    std::optional<bool> takePerson(const VCardProperty& property) {
        const QByteArray& name = property.name;
        if (sameBytes(name, "FN"))
            return withText(property, [&](const QString& text) { takeName(property, text); });
        if (sameBytes(name, "N"))
            return withText(property, [&](const QString& text) {
                // Only the first N counts. Its line is noted even if an FN gives the name in the
                // end.
                if (nameText_) return;
                nameText_ = text;  // split only when no FN gives the name
                sources_.structuredName = property.line;
            });
        if (sameBytes(name, "GENDER"))
            return withText(property, [&](const QString& text) {
                if (!sex_.isNull()) return;
                sex_ = genderText(VCardText::splitStructured(text));
                sources_.field[data::kSex] = property.line;
            });
        if (sameBytes(name, "X-GENDER") || sameBytes(name, "X-SEX"))
            return withText(property, [&](const QString& text) {
                // Shares sex_ with GENDER, so whichever comes first in the card fills the field.
                // The text here is free and goes in without the code table of genderText().
                if (!sex_.isNull()) return;
                sex_ = VCardText::unescape(text);
                sources_.field[data::kSex] = property.line;
            });
        if (sameBytes(name, "BDAY"))
            return withText(property, [&](const QString& text) { takeBirthday(property, text); });
        return std::nullopt;
    }

    // Address, telephone, e-mail, ICQ number, note and UID; nothing for any other property.
    std::optional<bool> takeDetail(const VCardProperty& property) {
        const QByteArray& name = property.name;
        if (sameBytes(name, "ADR"))
            return withText(property, [&](const QString& text) { takeAddress(property, text); });
        if (FieldCandidates* list = candidatesFor(name)) {
            return withText(property, [&](const QString& text) {
                QString value = VCardText::unescape(text);
                // vCard 4.0 may write a telephone as a URI: "tel:+886-2-5550100" is kept as
                // "+886-2-5550100".
                if (sameBytes(name, "TEL") &&
                    value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
                    value = value.mid(4);
                addCandidate(*list, property, value);
            });
        }
        // The scheme is looked for in the undecoded value, so an IMPP of any other service is
        // counted as skipped without being decoded. After it, percent escapes are resolved:
        // "icq:123%20456" gives "123 456".
        if (sameBytes(name, "IMPP") && property.value.trimmed().toLower().startsWith("icq:")) {
            return withText(property, [&](const QString& text) {
                addCandidate(icqs_, property,
                             QUrl::fromPercentEncoding(text.trimmed().mid(4).toUtf8()));
            });
        }
        if (sameBytes(name, "NOTE"))
            return withText(property, [&](const QString& text) {
                notes_.append(VCardText::unescape(text));
                sources_.notes.append(property.line);
            });
        if (sameBytes(name, "UID"))
            return withText(property, [&](const QString& text) {
                // The first UID that is not blank wins; an empty one does not block a later one.
                if (uid_.isEmpty()) uid_ = VCardText::unescape(text).trimmed();
            });
        return std::nullopt;
    }

    // The fields filled by the first or preferred of several text properties.
    FieldCandidates* candidatesFor(const QByteArray& name) {
        if (sameBytes(name, "TEL")) return &phones_;
        if (sameBytes(name, "EMAIL")) return &emails_;
        if (sameBytes(name, "X-ICQ")) return &icqs_;
        if (sameBytes(name, "LABEL")) return &labels_;
        return nullptr;
    }

    // An empty value (an EMAIL or TEL with nothing after its colon) is no candidate at all.
    void addCandidate(FieldCandidates& list, const VCardProperty& property, QString value) {
        if (value.trimmed().isEmpty()) return;
        // The label is handed over as a function, since making it can mean searching the group
        // labels and decoding one. It refers to `property`, which lives in the card.
        list.add(
            std::move(value), [this, &property] { return typeLabel(property); },
            preferenceRank(property), property.line);
    }

    // Runs `use` on the property's value as text, decoded from its transfer encoding and
    // character set; false with the problem set when it cannot be decoded.
    template <typename Use>
    bool withText(const VCardProperty& property, Use use) {
        // The value is decoded before `use` can see that its field is already filled, so even a
        // second N or BDAY that would be ignored refuses the card when it cannot be decoded.
        const std::optional<QString> text = decodedValue(property);
        if (!text) return false;
        use(*text);
        return true;
    }

    // Undoes the transfer encoding first and the character set second, as CHARSET describes the
    // bytes inside the encoding. `bytes` is only a view, into the property or into `decoded`, so
    // `decoded` has to stay alive and unchanged until the text is made.
    std::optional<QString> decodedValue(const VCardProperty& property) {
        QByteArray decoded;
        QByteArrayView bytes = property.value;
        // Without parameters there is neither an ENCODING nor a CHARSET to look for.
        if (property.parameters().empty()) return decodedText(property, bytes);
        if (property.hasParameterValue("ENCODING", "QUOTED-PRINTABLE")) {
            decoded = VCardText::decodeQuotedPrintable(bytes);
            bytes = decoded;
        } else if (property.hasParameterValue("ENCODING", "B") ||
                   property.hasParameterValue("ENCODING", "BASE64")) {
            QByteArray encoded = property.value;
            // The strict decoding below fails on any character outside the alphabet, so blanks and
            // tabs inside the value have to go first.
            encoded.replace(' ', QByteArray()).replace('\t', QByteArray());
            auto result =
                QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
            if (!result)
                return fail(
                    property,
                    QStringLiteral("第 %1 行的 BASE64 內容無效,無法解碼").arg(property.line));
            decoded = std::move(*result);
            bytes = decoded;
        }
        const QByteArrayView charset = property.firstParameterValue("CHARSET");
        if (!charset.isEmpty()) {
            const QString name = QString::fromLatin1(charset.toByteArray().toUpper());
            const std::optional<TextEncoding> named = TextEncoding::byName(name);
            // A named character set is binding: if it is unknown, or the bytes do not fit it, the
            // value fails, and neither UTF-8 nor the fallback is tried.
            if (!named)
                return fail(
                    property,
                    QStringLiteral("第 %1 行的字元集「%2」無法辨認").arg(property.line).arg(name));
            std::optional<QString> text = named->decode(bytes);
            if (!text)
                return fail(property, QStringLiteral("第 %1 行的內容不是有效的 %2 文字")
                                          .arg(property.line)
                                          .arg(name));
            return text;
        }
        return decodedText(property, bytes);
    }

    // Bytes that name no character set: UTF-8 where they are, else the fallback's.
    std::optional<QString> decodedText(const VCardProperty& property, QByteArrayView bytes) {
        // UTF-8 is tried first because its strict byte patterns seldom fit text in another
        // encoding, whereas the fallback could accept UTF-8 bytes as wrong characters.
        if (std::optional<QString> text = data::Utf8::decodedText(bytes)) return text;
        std::optional<QString> text = fallback_.decode(bytes);
        if (!text) {
            return fail(property, QStringLiteral("第 %1 行的內容既不是 UTF-8 也不是 %2 文字")
                                      .arg(property.line)
                                      .arg(QString::fromLatin1(fallback_.iconvName())));
        }
        return text;
    }

    std::optional<QString> fail(const VCardProperty& property, QString message) {
        // Always returns nothing, so that callers can report and leave in one statement. A problem
        // set here matters only if take() then returns false; typeLabel() and
        // takeOrganizationAsName() carry on without the value.
        problem_ = VCardProblem{property.line, std::move(message)};
        return std::nullopt;
    }

    QString typeLabel(const VCardProperty& property) {
        if (property.group.isEmpty() && property.parameters().empty()) return QString();
        if (!property.group.isEmpty()) {
            // The parser upper-cases groups, so "item1.TEL" and "Item1.X-ABLabel" both carry ITEM1
            // and match. A label that cannot be decoded is passed over, and the TYPE values serve
            // instead.
            for (const auto& [group, label] : groupLabels_) {
                if (group != property.group) continue;
                if (std::optional<QString> text = decodedValue(*label))
                    return cleanedAppleLabel(VCardText::unescape(*text));
            }
        }
        QStringList types;
        for (const QByteArray& type : property.parameterValues("TYPE")) {
            // PREF says how much the entry is preferred, which preferenceRank() covers, so it is
            // left out of the label: TYPE=CELL,VOICE,PREF gives "CELL,VOICE".
            if (type != "PREF") types.append(QString::fromUtf8(type));
        }
        return types.join(u',');
    }

    void takeName(const VCardProperty& property, const QString& text) {
        const QString name = VCardText::unescape(text);
        if (name.isEmpty()) return;
        const QByteArrayView language = property.firstParameterValue("LANGUAGE");
        bool chinese;
        // A LANGUAGE given by the card decides over the script of the name. Only its first two
        // letters are compared, so zh-TW and zh-Hant both count as zh; min() keeps a one-letter
        // value from being cut beyond its end.
        if (!language.isEmpty()) {
            const QByteArrayView prefix = language.first(std::min<qsizetype>(2, language.size()));
            chinese = prefix.compare("zh", Qt::CaseInsensitive) == 0 ||
                      prefix.compare("ja", Qt::CaseInsensitive) == 0 ||
                      prefix.compare("ko", Qt::CaseInsensitive) == 0;
        } else {
            chinese = ContactText::hasEastAsianScript(name);
        }
        QString& slot = chinese ? cname_ : ename_;
        // Each of the two name fields keeps its first FN. With "FN:Ann Lee" and then "FN:Annie
        // Lee", the second goes to the remark as an extra name.
        if (slot.isNull()) {
            slot = name;
            sources_.field[chinese ? data::kCName : data::kEName] = property.line;
        } else {
            extraNames_.append(QStringLiteral("姓名: %1").arg(name));
            extraSources_.append({property.line, QStringLiteral("姓名"), name});
        }
    }

    void takeBirthday(const VCardProperty& property, const QString& text) {
        if (!birthday_.isNull()) return;
        sources_.field[data::kBDay] = property.line;
        const QString value = VCardText::unescape(text);
        // VALUE=TEXT marks a birthday in words, which is kept as written even if it looks like a
        // date.
        birthday_ = property.hasParameterValue("VALUE", "TEXT") ? value : formattedBirthday(value);
    }

    void takeAddress(const VCardProperty& property, const QString& text) {
        QString address;
        // An ADR may carry its ready-made address in a LABEL parameter, which goes before the
        // components. The parameter is read whole, because parameterValues() would cut an unquoted
        // address at its commas. If there are several, the last one counts.
        for (const VCardProperty::Parameter& parameter : property.parameters()) {
            if (!sameBytes(parameter.name, "LABEL")) continue;
            QByteArray raw = parameter.value.trimmed();
            if (raw.size() >= 2 && raw.startsWith('"') && raw.endsWith('"'))
                raw = raw.mid(1, raw.size() - 2);
            address = VCardText::decodeCaretEscapes(QString::fromUtf8(raw));
        }
        if (address.isEmpty()) {
            std::optional<QString> sole = soleStructuredPart(text);
            address = sole ? std::move(*sole)
                           : ContactText::composeAddress(VCardText::splitStructured(text));
        }
        addCandidate(addresses_, property, address);
    }

    // N's parts as the name, for a card with no FN that gives one.
    void takeStructuredName() {
        // An FN in either script is enough to leave N unused. value() gives an empty text for
        // parts that an incomplete N lacks.
        if (!cname_.isNull() || !ename_.isNull() || !nameText_) return;
        const QStringList parts = VCardText::splitStructured(*nameText_);
        const QString name = ContactText::composeName(
            parts.value(0), parts.value(1), parts.value(2), parts.value(3), parts.value(4));
        const int column = ContactText::hasEastAsianScript(name) ? data::kCName : data::kEName;
        (column == data::kCName ? cname_ : ename_) = name;
        sources_.field[static_cast<size_t>(column)] = sources_.structuredName;
    }

    void fillRecord(ContactRecord& record, CardSources& sources) {
        QStringList extras = extraNames_;
        // The order matters: N is tried before ORG, and both write to sources_, so it may be
        // copied only after them. From there on the choices are noted in `sources` alone.
        takeStructuredName();
        takeOrganizationAsName();
        sources = sources_;
        sources.extras = extraSources_;
        record[data::kCName] = cname_;
        record[data::kEName] = ename_;
        record[data::kSex] = sex_;
        record[data::kBDay] = birthday_;
        const auto choose = [&](const FieldCandidates& list, QStringView caption, int column) {
            QList<FieldCandidates::Extra> others;
            record[column] =
                list.choose(caption, extras, &others, &sources.field[static_cast<size_t>(column)]);
            for (FieldCandidates::Extra& other : others)
                sources.extras.append({other.source, other.label, other.value});
        };
        // LABEL properties serve only when no ADR gave an address. As addCandidate() drops blank
        // values, an ADR with nothing in it does not stand in their way.
        choose(addresses_.isEmpty() ? labels_ : addresses_, u"地址", data::kAddress);
        choose(phones_, u"電話", data::kTp);
        choose(emails_, u"電郵", data::kEmail);
        choose(icqs_, u"ICQ", data::kIcq);
        QString remark = notes_.size() == 1 ? notes_.first() : notes_.join(u'\n');
        // Holds the card's own notes alone, before the extra names and further entries are added
        // to the remark below.
        sources.note = remark;
        if (!extras.isEmpty()) {
            // The line break goes in only between two texts, so a card without notes has no blank
            // first line. The note "VIP" with one extra name makes two lines.
            if (!remark.isEmpty()) remark.append(u'\n');
            remark.append(extras.join(u'\n'));
        }
        record[data::kRemark] = remark;
        // Fields that nothing filled are still null here; they leave as empty, non-null strings.
        for (QString& value : record.values) {
            if (value.isNull()) value = QStringLiteral("");
        }
    }

    const RawCard& card_;
    const TextEncoding& fallback_;
    VCardProblem problem_;
    QList<std::pair<QByteArray, const VCardProperty*>> groupLabels_;

    // For the first four, null means not filled yet, and that is how a later property of the same
    // kind is recognised.
    QString cname_, ename_, sex_, birthday_, uid_;
    std::optional<QString> nameText_;              // the first N
    const VCardProperty* organization_ = nullptr;  // the first ORG
    qsizetype organizationSkipped_ = 0;            // its place among the skipped
    QStringList notes_, extraNames_, skipped_;
    CardSources sources_;
    QList<CardSources::Extra> extraSources_;
    FieldCandidates addresses_, labels_, phones_, emails_, icqs_;
};

}  // namespace

VCardImportMapping::VCardImportMapping(TextEncoding fallback) : fallback_(std::move(fallback)) {}

std::optional<ContactCard> VCardImportMapping::map(const RawCard& card,
                                                   VCardProblem* problem) const {
    // A card that already failed while being read passes its problem on unchanged, and none of its
    // properties are looked at.
    if (card.problem) {
        *problem = *card.problem;
        return std::nullopt;
    }
    return CardBuilder(card, fallback_).build(problem);
}

}  // namespace corvilo::exchange
