#include "ContactFieldDelegate.h"

#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>

#include "WindowKit.h"

namespace corvilo {

ContactFieldDelegate::ContactFieldDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

ContactFieldDelegate::~ContactFieldDelegate() = default;

void ContactFieldDelegate::commitChangesOf(QWidget* box) {
    const auto commit = [this, box] {
        if (showing_) return;
        // A locked box keeps its column's value: an assistive tool can set the text of a
        // read-only box, and that must neither start an edit nor stay shown.
        if (corvilo::platform::WindowKit::textBoxState(box) ==
            corvilo::platform::WindowKit::TextBoxState::Locked) {
            Q_EMIT closeEditor(box, QAbstractItemDelegate::RevertModelCache);
            return;
        }
        Q_EMIT commitData(box);
    };
    // Every change of the text counts, not only typing: a paste, an input method, an
    // on-screen keyboard or voice input setting the text through the accessibility
    // interface (which calls setText()), or the program. The delegate's own writes, which
    // show the column, are the ones left out.
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        connect(line, &QLineEdit::textChanged, this, commit);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        connect(plain, &QPlainTextEdit::textChanged, this, commit);
    }
}

void ContactFieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The column took its text from this box: the box shows it already.
    if (editor == committing_) return;
    showing_ = true;
    textProperty(editor).write(editor, index.data(Qt::EditRole));
    showing_ = false;
    // A long text is shown from its start, as a box that was just filled shows it.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setCursorPosition(0);
}

void ContactFieldDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                        const QModelIndex& index) const {
    committing_ = editor;
    model->setData(index, textProperty(editor).read(editor), Qt::EditRole);
    committing_ = nullptr;
}

QString ContactFieldDelegate::textOf(const QWidget* box) const {
    return textProperty(box).read(box).toString();
}

QMetaProperty ContactFieldDelegate::textProperty(const QWidget* box) const {
    const QMetaObject* kind = box->metaObject();
    auto found = textProperties_.constFind(kind);
    if (found == textProperties_.constEnd())
        found = textProperties_.insert(kind, kind->userProperty());
    return *found;
}

bool ContactFieldDelegate::eventFilter(QObject* /*watched*/, QEvent* /*event*/) {
    return false;
}

}  // namespace corvilo
