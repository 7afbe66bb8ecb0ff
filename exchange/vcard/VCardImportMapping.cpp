#include "VCardImportMapping.h"

#include <QByteArray>
#include <QDate>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "ContactText.h"
#include "FieldCandidates.h"
#include "VCardText.h"

namespace corvilo::exchange {

using data::ContactRecord;

namespace {

// Properties that carry no contact data of their own: never counted as skipped.
bool isBookkeeping(const QByteArray& name) {
    return name == "PRODID" || name == "REV" || name == "X-ABLABEL" || name == "CLIENTPIDMAP" ||
           name == "KIND" || name == "X-ABUID";
}

int preferenceRank(const VCardProperty& property) {
    const QByteArrayList pref = property.parameterValues("PREF");
    if (!pref.isEmpty()) {
        bool ok = false;
        const int rank = pref.first().toInt(&ok);
        return ok ? rank : 0;
    }
    return property.hasParameterValue("TYPE", "PREF") ? 0 : 1000;
}

// "_$!<Mobile>!$_", as Apple's address book writes its own labels, is "Mobile".
QString cleanedAppleLabel(QString label) {
    if (label.startsWith(QStringLiteral("_$!<")) && label.endsWith(QStringLiteral(">!$_")))
        return label.mid(4, label.size() - 8);
    return label;
}

QString formattedBirthday(const QString& value) {
    static const QRegularExpression basic(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    static const QRegularExpression extended(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(T.*)?$"));
    const QString trimmed = value.trimmed();
    for (const QRegularExpression* form : {&basic, &extended}) {
        const QRegularExpressionMatch match = form->match(trimmed);
        if (!match.hasMatch()) continue;
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                         match.captured(3).toInt());
        if (date.isValid()) return date.toString(Qt::ISODate);
    }
    return value;
}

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

// ADR's components (post office box; extended; street; locality; region; code; country)
// as one address: largest unit first for an East Asian address, as it is written there.
QString composedAddress(const QStringList& parts) {
    if (ContactText::hasEastAsianScript(parts.join(QString()))) {
        QStringList reversed(parts.crbegin(), parts.crend());
        return ContactText::joinNonEmpty(reversed, u"");
    }
    return ContactText::joinNonEmpty(parts, u", ");
}

// Reads one card's properties into the nine fields.
class CardBuilder {
public:
    CardBuilder(const RawCard& card, const TextEncoding& fallback)
        : card_(card), fallback_(fallback) {
        for (const VCardProperty& property : card.properties) {
            if (property.name == "X-ABLABEL" && !property.group.isEmpty())
                groupLabels_.append({property.group, &property});
        }
    }

    std::optional<ContactCard> build(VCardProblem* problem) {
        for (const VCardProperty& property : card_.properties) {
            if (!take(property)) {
                *problem = problem_;
                return std::nullopt;
            }
        }
        ContactCard result;
        result.line = card_.line;
        result.version = card_.version;
        result.uid = uid_;
        result.skipped = skipped_ + card_.nestedCards;
        fillRecord(result.record);
        return result;
    }

private:
    bool take(const VCardProperty& property) {
        if (isBookkeeping(property.name)) return true;
        if (const std::optional<bool> taken = takePerson(property)) return *taken;
        if (const std::optional<bool> taken = takeDetail(property)) return *taken;
        skipped_.append(QString::fromLatin1(property.name));
        return true;
    }

    // The person's name, sex and birthday; nothing when `property` is none of them.
    std::optional<bool> takePerson(const VCardProperty& property) {
        const QByteArray& name = property.name;
        if (name == "FN")
            return withText(property, [&](const QString& text) { takeName(property, text); });
        if (name == "N")
            return withText(property, [&](const QString& text) {
                if (nameParts_.isEmpty()) nameParts_ = VCardText::splitStructured(text);
            });
        if (name == "GENDER")
            return withText(property, [&](const QString& text) {
                if (sex_.isNull()) sex_ = genderText(VCardText::splitStructured(text));
            });
        if (name == "X-GENDER" || name == "X-SEX")
            return withText(property, [&](const QString& text) {
                if (sex_.isNull()) sex_ = VCardText::unescape(text);
            });
        if (name == "BDAY")
            return withText(property, [&](const QString& text) { takeBirthday(property, text); });
        return std::nullopt;
    }

    // Address, telephone, e-mail, ICQ number, note and UID; nothing for any other property.
    std::optional<bool> takeDetail(const VCardProperty& property) {
        const QByteArray& name = property.name;
        if (name == "ADR")
            return withText(property, [&](const QString& text) { takeAddress(property, text); });
        if (FieldCandidates* list = candidatesFor(name)) {
            return withText(property, [&](const QString& text) {
                QString value = VCardText::unescape(text);
                if (name == "TEL" && value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
                    value = value.mid(4);
                addCandidate(*list, property, value);
            });
        }
        if (name == "IMPP" && property.value.trimmed().toLower().startsWith("icq:")) {
            return withText(property, [&](const QString& text) {
                addCandidate(icqs_, property,
                             QUrl::fromPercentEncoding(text.trimmed().mid(4).toUtf8()));
            });
        }
        if (name == "NOTE")
            return withText(property,
                            [&](const QString& text) { notes_.append(VCardText::unescape(text)); });
        if (name == "UID")
            return withText(property, [&](const QString& text) {
                if (uid_.isEmpty()) uid_ = VCardText::unescape(text).trimmed();
            });
        return std::nullopt;
    }

    // The fields filled by the first or preferred of several text properties.
    FieldCandidates* candidatesFor(const QByteArray& name) {
        if (name == "TEL") return &phones_;
        if (name == "EMAIL") return &emails_;
        if (name == "X-ICQ") return &icqs_;
        if (name == "LABEL") return &labels_;
        return nullptr;
    }

    void addCandidate(FieldCandidates& list, const VCardProperty& property, QString value) {
        list.add(std::move(value), typeLabel(property), preferenceRank(property));
    }

    // Runs `use` on the property's value as text, decoded from its transfer encoding and
    // character set; false with the problem set when it cannot be decoded.
    template <typename Use>
    bool withText(const VCardProperty& property, Use use) {
        const std::optional<QString> text = decodedValue(property);
        if (!text) return false;
        use(*text);
        return true;
    }

    std::optional<QString> decodedValue(const VCardProperty& property) {
        QByteArray bytes = property.value;
        const QByteArrayList encoding = property.parameterValues("ENCODING");
        if (encoding.contains("QUOTED-PRINTABLE")) {
            bytes = VCardText::decodeQuotedPrintable(bytes);
        } else if (encoding.contains("B") || encoding.contains("BASE64")) {
            bytes = QByteArray::fromBase64(bytes.trimmed());
        }
        const QByteArrayList charset = property.parameterValues("CHARSET");
        if (!charset.isEmpty()) {
            const QString name = QString::fromLatin1(charset.first());
            const std::optional<TextEncoding> named = TextEncoding::byName(name);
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
        if (TextEncoding::isValidUtf8(bytes)) return QString::fromUtf8(bytes);
        std::optional<QString> text = fallback_.decode(bytes);
        if (!text) {
            return fail(property, QStringLiteral("第 %1 行的內容既不是 UTF-8 也不是 %2 文字")
                                      .arg(property.line)
                                      .arg(QString::fromLatin1(fallback_.iconvName())));
        }
        return text;
    }

    std::optional<QString> fail(const VCardProperty& property, QString message) {
        problem_ = VCardProblem{property.line, std::move(message)};
        return std::nullopt;
    }

    QString typeLabel(const VCardProperty& property) {
        if (!property.group.isEmpty()) {
            for (const auto& [group, label] : groupLabels_) {
                if (group != property.group) continue;
                if (std::optional<QString> text = decodedValue(*label))
                    return cleanedAppleLabel(VCardText::unescape(*text));
            }
        }
        QStringList types;
        for (const QByteArray& type : property.parameterValues("TYPE")) {
            if (type != "PREF") types.append(QString::fromUtf8(type));
        }
        return types.join(u',');
    }

    void takeName(const VCardProperty& property, const QString& text) {
        const QString name = VCardText::unescape(text);
        if (name.isEmpty()) return;
        const QByteArrayList language = property.parameterValues("LANGUAGE");
        bool chinese;
        if (!language.isEmpty()) {
            const QByteArray tag = language.first().toLower();
            chinese = tag.startsWith("zh") || tag.startsWith("ja") || tag.startsWith("ko");
        } else {
            chinese = ContactText::hasEastAsianScript(name);
        }
        QString& slot = chinese ? cname_ : ename_;
        if (slot.isNull())
            slot = name;
        else
            extraNames_.append(QStringLiteral("姓名: %1").arg(name));
    }

    void takeBirthday(const VCardProperty& property, const QString& text) {
        if (!birthday_.isNull()) return;
        const QString value = VCardText::unescape(text);
        birthday_ = property.hasParameterValue("VALUE", "TEXT") ? value : formattedBirthday(value);
    }

    void takeAddress(const VCardProperty& property, const QString& text) {
        QString address;
        for (const VCardProperty::Parameter& parameter : property.parameters) {
            if (parameter.name != "LABEL") continue;
            QByteArray raw = parameter.value.trimmed();
            if (raw.size() >= 2 && raw.startsWith('"') && raw.endsWith('"'))
                raw = raw.mid(1, raw.size() - 2);
            address = VCardText::decodeCaretEscapes(QString::fromUtf8(raw));
        }
        if (address.isEmpty()) address = composedAddress(VCardText::splitStructured(text));
        addCandidate(addresses_, property, address);
    }

    void fillRecord(ContactRecord& record) {
        QStringList extras = extraNames_;
        if (cname_.isNull() && ename_.isNull() && !nameParts_.isEmpty()) {
            const QString name = ContactText::composeName(nameParts_.value(0), nameParts_.value(1),
                                                          nameParts_.value(2), nameParts_.value(3),
                                                          nameParts_.value(4));
            (ContactText::hasEastAsianScript(name) ? cname_ : ename_) = name;
        }
        record[data::kCName] = cname_;
        record[data::kEName] = ename_;
        record[data::kSex] = sex_;
        record[data::kBDay] = birthday_;
        record[data::kAddress] = addresses_.isEmpty() ? labels_.choose(u"地址", extras)
                                                      : addresses_.choose(u"地址", extras);
        record[data::kTp] = phones_.choose(u"電話", extras);
        record[data::kEmail] = emails_.choose(u"電郵", extras);
        record[data::kIcq] = icqs_.choose(u"ICQ", extras);
        QString remark = notes_.join(u'\n');
        if (!extras.isEmpty()) {
            if (!remark.isEmpty()) remark.append(u'\n');
            remark.append(extras.join(u'\n'));
        }
        record[data::kRemark] = remark;
        for (QString& value : record.values) {
            if (value.isNull()) value = QStringLiteral("");
        }
    }

    const RawCard& card_;
    const TextEncoding& fallback_;
    VCardProblem problem_;
    QList<std::pair<QByteArray, const VCardProperty*>> groupLabels_;

    QString cname_, ename_, sex_, birthday_, uid_;
    QStringList nameParts_, notes_, extraNames_, skipped_;
    FieldCandidates addresses_, labels_, phones_, emails_, icqs_;
};

}  // namespace

VCardImportMapping::VCardImportMapping(TextEncoding fallback) : fallback_(std::move(fallback)) {}

std::optional<ContactCard> VCardImportMapping::map(const RawCard& card,
                                                   VCardProblem* problem) const {
    if (card.problem) {
        *problem = *card.problem;
        return std::nullopt;
    }
    return CardBuilder(card, fallback_).build(problem);
}

}  // namespace corvilo::exchange
