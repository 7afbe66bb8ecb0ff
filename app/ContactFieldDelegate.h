#pragma once

#include <QHash>
#include <QMetaProperty>
#include <QStyledItemDelegate>

namespace corvilo {

// Carries text between the window's text boxes and their mapped column, for a
// QDataWidgetMapper in its AutoSubmit policy.
//
// Every change of a box's text is committed at once, whoever made it (typing, a paste, an
// input method, an assistive tool, the program), so the pending edit always holds what the
// boxes show; the text is read from the box once per change, and the box it came from is
// not written again with its own text, so its caret, selection and scroll position stay. A
// box is written only when its column announces a change, and that write is not committed
// back. The boxes are not item-view editors: Tab, Enter, Escape and the focus leaving keep
// their ordinary meaning.
class ContactFieldDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ContactFieldDelegate(QObject* parent = nullptr);
    ~ContactFieldDelegate() override;
    Q_DISABLE_COPY_MOVE(ContactFieldDelegate)

    // Commits `box` to its column whenever its text changes, except by the delegate itself.
    void commitChangesOf(QWidget* box);

    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

    // The text a box shows: the property the mapper binds to its column.
    QString textOf(const QWidget* box) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The box's user property; looking it up walks every property of the class, too slow
    // to repeat for nine boxes at every move.
    QMetaProperty textProperty(const QWidget* box) const;

    mutable QHash<const QMetaObject*, QMetaProperty> textProperties_;
    mutable bool showing_ = false;  // a box is being filled from its column, not typed into
    mutable const QWidget* committing_ = nullptr;  // the box whose text goes to its column
};

}  // namespace corvilo
