#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "ContactRecord.h"
#include "KeptCard.h"

namespace corvilo::exchange {

// The line edits that make a kept card show a contact as it now is: for each field that
// differs from what the card shows, its property rewritten (in the card's version), removed
// or added; for the remarks, NOTE and each property one of their lines shows.
class CardEdits {
public:
    struct Edit {
        enum class Kind { Replace, Remove, Add };
        Kind kind = Kind::Add;
        int field = 0;          // the field it comes from
        qsizetype target = -1;  // the card's line it changes (Replace, Remove)
        QByteArray content;     // the new content line, unfolded (Replace, Add)
        // A line that goes with another edit (N with the name, LABEL with its ADR): left as
        // it is, not a conflict, where the card it is made to holds the line no longer.
        bool follows = false;
    };

    CardEdits(const KeptCard& card, const data::ContactRecord& record);

    // `card` showing `record`, with the UID `uid` (as it is when empty): the properties of
    // the fields that differ from what it shows rewritten and REV set to `now`; the text as
    // it is when nothing differs.
    static QByteArray patch(const KeptCard& card, const data::ContactRecord& record,
                            const QString& uid, const QDateTime& now);
    // What was edited here since `agreed` (the card last agreed on) to make `local`, made
    // to `remote`, the server's newer version of it. Nothing when a field changed on both
    // sides, to different values, or a property edited here was changed there.
    static std::optional<QByteArray> rebase(const KeptCard& agreed,
                                            const data::ContactRecord& local,
                                            const KeptCard& remote, const QString& uid,
                                            const QDateTime& now);

    const std::vector<Edit>& edits() const { return edits_; }
    // The notes of the edited remarks, without the lines that show other properties.
    const QString& note() const { return note_; }

    // The edits made to `onto` (the card itself, or a newer version of it), with UID `uid`
    // (as it is when empty) and REV `now`; the text as it is when nothing changes. Nothing
    // when a line edited is not in `onto` as it was.
    std::optional<QByteArray> applyTo(const KeptCard& onto, const QString& uid,
                                      const QDateTime& now) const;
    // The same, leaving out the edits of the fields in `skipped`.
    std::optional<QByteArray> applyTo(const KeptCard& onto, const QString& uid,
                                      const QDateTime& now, const std::vector<int>& skipped) const;

private:
    struct Outcome;

    void editField(int field, const QString& before, const QString& after);
    void editName(int field, const QString& before, const QString& after);
    void editRemarks(const QString& remark);
    void replace(int field, qsizetype line, const QString& text, bool follows = false);
    void remove(int field, qsizetype line, bool follows = false);
    void add(int field, QByteArray content);
    void editNotes();
    // Removes a property, and its group's X-ABLabel when nothing else of the group stays.
    void removeWithItsLabel(qsizetype line);
    void addRemarkLine(const QString& label, const QString& value);
    // "itemN." for a group no line of the card has.
    QByteArray nextGroup();
    // Puts `edit` in `outcome` for `onto`; false when its line is not there as it was.
    bool place(const Edit& edit, const KeptCard& onto, Outcome& outcome) const;
    static void setUid(const KeptCard& onto, const QString& uid, Outcome& outcome);
    static QByteArray written(const KeptCard& onto, const Outcome& outcome);
    // The lines that show the same address as the ADR on `line` (3.0's LABEL).
    std::vector<qsizetype> labelsOfAddress(qsizetype line, const QString& address) const;
    qsizetype lineIndex(qint64 source) const { return source > 0 ? source - 1 : -1; }

    const KeptCard& card_;
    std::vector<Edit> edits_;
    QString note_;
    int nextGroup_ = 0;
};

}  // namespace corvilo::exchange
