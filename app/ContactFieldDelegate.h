#pragma once

#include <QStyledItemDelegate>

// Carries text between the window's text boxes and their mapped column, for a
// QDataWidgetMapper in its AutoSubmit policy.
//
// A box keeps its text, caret and scroll position when the column shows the same value
// again. What the user types is committed key by key, so the pending edit always holds
// what the boxes show. The boxes are not item-view editors: Tab, Enter, Escape and the
// focus leaving keep their ordinary meaning, and nothing is committed that was not typed.
class ContactFieldDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ContactFieldDelegate(QObject* parent = nullptr);
    ~ContactFieldDelegate() override;

    // Commits `box` to its column whenever the user changes its text.
    void commitTypingOf(QWidget* box);

    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable bool showing_ = false;  // a box is being filled from its column, not typed into
};
