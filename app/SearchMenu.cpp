#include "SearchMenu.h"

#include <QAction>

#include "ContactForm.h"
#include "frmsearch.h"

namespace corvilo {

SearchMenu::SearchMenu(SearchContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

SearchMenu::~SearchMenu() {
    // The dialog has no owner; it goes with the window whose cursor it searches.
    delete dialog_.data();
}

void SearchMenu::connectItems(const std::function<QAction*(QStringView)>& menuAction) {
    for (const auto& search : kSearchFields) {
        QAction* item = menuAction(search.menuItem);
        if (!item) continue;
        const QStringView prompt = search.prompt;
        connect(item, &QAction::triggered, this, [this, prompt] { open(prompt); });
    }
}

frmsearch* SearchMenu::dialog() const {
    return dialog_;
}

void SearchMenu::open(QStringView prompt) {
    if (context_.cursor.bof() || context_.cursor.eof()) return;
    context_.state.SearchPrompt = prompt.toString();
    if (dialog_) {
        dialog_->refreshPrompt();
    } else {
        dialog_ = new frmsearch(context_);
        // Closed is as good as gone: the next item loads a new dialog even before this
        // one's deferred deletion has run.
        frmsearch* loaded = dialog_;
        connect(loaded, &frmsearch::unloaded, this, [this, loaded] {
            if (dialog_ == loaded) dialog_.clear();
        });
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

}  // namespace corvilo
