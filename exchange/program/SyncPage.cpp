/*
 * Drives account set-up, editing, removal and syncing from one page of widgets, and leaves the
 * actual work to the account service. Finding books turns the fields into an account, clears the
 * address with the user where needed and runs discovery; saving builds the account again from the
 * fields and from what was accepted meanwhile. Those accepted values are members that belong to
 * the address in the server field, and a change of that text resets them. Slow calls run inside
 * BackgroundWork, with widget values read on the GUI thread beforehand and results handled after
 * run returns.
 */
#include "SyncPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AccountService.h"
#include "AccountSettings.h"
#include "BackgroundWork.h"
#include "ContactStore.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "DavTransport.h"
#include "KeyboardOrder.h"
#include "LabelledRow.h"
#include "MessageBox.h"
#include "ProgramTitle.h"
#include "SecretStore.h"

namespace corvilo::exchange {

namespace {

const QString kTitle = kProgramTitle.toString();

// Also called from a worker thread, by the notice callback in syncInBackground, so it uses only
// its arguments and the constant title, no widget of the page.
void tell(const QString& text, int style) {
    platform::MessageBox::show(text, style, kTitle);
}

// Only an explicit yes counts as agreement; whatever else the box returns is a no, and no is also
// the default button.
bool ask(const QString& text) {
    return platform::MessageBox::show(text, platform::kStyleYesNoDefaultNo, kTitle) ==
           platform::kAnswerYes;
}

// "ab12…" as "AB:12:…", the way certificate viewers show it.
QString groupedFingerprint(const QString& hex) {
    QStringList pairs;
    // Takes two digits at a time, so "ab12cd" gives AB, 12 and CD, joined as "AB:12:CD". A last
    // digit without a partner would be dropped, and an empty string gives an empty one.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) pairs.append(hex.mid(i, 2).toUpper());
    return pairs.join(u':');
}

// The password typed or, when it is left empty while editing `account`, the one kept in
// the keyring (which may ask the user to unlock it: not on the GUI thread).
platform::Result passwordFor(const QString& typed, const QString& account, QString* password) {
    *password = typed;
    // A typed password wins over the kept one, also while editing. With no account name there is
    // nothing to look up, so the typed text is passed on as it is.
    if (!typed.isEmpty() || account.isEmpty()) return platform::Result::success();
    platform::Result error = platform::Result::success();
    const auto kept = platform::SecretStore::lookup(account, &error);
    if (!error) return error;
    // A lookup that failed has already returned its own error above; here the lookup worked but
    // holds no entry for the account, which needs a message telling the user to type the password.
    if (!kept) {
        return platform::Result::failure(
            QStringLiteral("密碼保管服務裡沒有這個帳號的密碼，請填寫密碼。"));
    }
    *password = *kept;
    return platform::Result::success();
}

}  // namespace

// The widgets are made without a parent and get one when their layouts are installed. setupBox and
// accountRow also create findButton_ and syncNow_, which are null until then, so both must run
// before the tab order is set. The tab order also needs the controls to be in the same window
// already. The account list is filled last.
SyncPage::SyncPage(QWidget* parent)
    : QWidget(parent),
      name_(new QLineEdit),
      server_(new QLineEdit),
      user_(new QLineEdit),
      password_(new QLineEdit),
      books_(new QComboBox),
      save_(new QPushButton(QStringLiteral("儲存帳號(&G)"))),
      warning_(new QLabel),
      accounts_(new QComboBox),
      edit_(new QPushButton(QStringLiteral("編輯帳號(&T)"))),
      remove_(new QPushButton(QStringLiteral("移除帳號(&R)"))),
      newAccount_(new QPushButton(QStringLiteral("改為新增(&N)"))),
      summary_(new QLabel) {
    setObjectName(QStringLiteral("SyncPage"));
    books_->setObjectName(QStringLiteral("books"));
    accounts_->setObjectName(QStringLiteral("accounts"));
    warning_->setObjectName(QStringLiteral("insecureWarning"));
    summary_->setObjectName(QStringLiteral("summary"));
    server_->setPlaceholderText(QStringLiteral("https://example.com/"));
    name_->setPlaceholderText(QStringLiteral("預設為伺服器名稱"));
    password_->setEchoMode(QLineEdit::Password);
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #a00000;"));
    warning_->hide();
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(setupBox());
    layout->addLayout(accountRow());
    layout->addWidget(summary_, 1);
    KeyboardOrder::follow({server_, user_, password_, name_, books_, findButton_, newAccount_,
                           save_, accounts_, syncNow_, edit_, remove_});
    refreshAccounts();
}

// Creates syncNow_ as well as the row. The row has no parent until the constructor adds it to the
// page's layout.
QLayout* SyncPage::accountRow() {
    syncNow_ = new QPushButton(QStringLiteral("立即同步(&Y)"));
    auto* row = new QHBoxLayout;
    row->addWidget(LabelledRow::label(QStringLiteral("帳號(&C):"), *accounts_));
    row->addWidget(accounts_, 1);
    row->addWidget(syncNow_);
    row->addWidget(edit_);
    row->addWidget(remove_);
    connect(syncNow_, &QPushButton::clicked, this, &SyncPage::syncNow);
    connect(edit_, &QPushButton::clicked, this, &SyncPage::editAccount);
    connect(remove_, &QPushButton::clicked, this, &SyncPage::removeAccount);
    return row;
}

QWidget* SyncPage::setupBox() {
    auto* find = new QPushButton(QStringLiteral("尋找通訊錄(&D)"));
    findButton_ = find;
    auto* form = new QFormLayout;
    LabelledRow::add(*form, QStringLiteral("伺服器位址(&V):"), *server_);
    LabelledRow::add(*form, QStringLiteral("使用者名稱(&U):"), *user_);
    LabelledRow::add(*form, QStringLiteral("密碼(&W):"), *password_);
    LabelledRow::add(*form, QStringLiteral("帳號名稱(&A):"), *name_);
    auto* bookRow = new QHBoxLayout;
    bookRow->addWidget(books_, 1);
    bookRow->addWidget(find);
    LabelledRow::add(*form, QStringLiteral("通訊錄(&K):"), *books_, bookRow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(warning_, 1);
    buttons->addWidget(newAccount_, 0, Qt::AlignRight);
    buttons->addWidget(save_, 0, Qt::AlignRight);
    newAccount_->hide();
    auto* setup = new QGroupBox;
    // Set before setEditing runs below, because that writes the group box's title through this
    // pointer. findButton_ is likewise set before connectSetup connects it.
    setup_ = setup;
    auto* setupLayout = new QVBoxLayout(setup);
    setupLayout->addLayout(form);
    setupLayout->addLayout(buttons);
    // Both stay disabled until showBooks receives at least one address book, so an account cannot
    // be saved from the button before a book is there to choose.
    books_->setEnabled(false);
    save_->setEnabled(false);
    connectSetup();
    setEditing(QString());
    return setup;
}

void SyncPage::connectSetup() {
    // Runs for typed text and for setText alike, but Qt emits the signal only when the text really
    // changes. It empties the book list too, which disables saving until the new server has been
    // searched.
    connect(server_, &QLineEdit::textChanged, this, [this] {
        // Another server: what was found or accepted for the last one no longer holds.
        fingerprint_.clear();
        allowInsecure_ = false;
        allowedOrigins_.clear();
        basicKnown_ = false;
        showBooks({}, {});
        updateWarning();
    });
    connect(findButton_, &QPushButton::clicked, this, &SyncPage::findBooks);
    connect(save_, &QPushButton::clicked, this, &SyncPage::saveAccount);
    connect(newAccount_, &QPushButton::clicked, this, [this] {
        setEditing(QString());
        // Emptying the address fires the handler above, which drops the fingerprint, the
        // permissions and the books of the account that was being edited.
        setServer(QString(), QString(), QString());
    });
}

// Switches the page between adding and editing without touching the text of the fields; callers
// fill or clear those themselves. An empty name means a new account, and editing_ is what later
// tells passwordFor whose kept password to use.
void SyncPage::setEditing(const QString& name) {
    editing_ = name;
    const bool editing = !name.isEmpty();
    setup_->setTitle(editing ? QStringLiteral("編輯帳號「%1」").arg(name)
                             : QStringLiteral("新增帳號"));
    // The name is the account's key, in the settings and in the keyring: kept while editing.
    name_->setReadOnly(editing);
    password_->setPlaceholderText(editing ? QStringLiteral("留空則沿用已存的密碼") : QString());
    newAccount_->setVisible(editing);
}

bool SyncPage::editAccount() {
    const auto account = sync::AccountSettings().find(accounts_->currentText());
    if (!account) {
        tell(QStringLiteral("還沒有同步帳號：請先在上方新增一個帳號。"),
             platform::kStyleInformation);
        return false;
    }
    setEditing(account->name);
    setServer(account->server.toString(), account->user, QString(), account->name);
    // After the address: a new address clears what was accepted for the old one.
    fingerprint_ = account->fingerprint;
    allowInsecure_ = account->allowInsecure;
    allowedOrigins_ = account->allowedOrigins;
    basicKnown_ = account->basicKnown;
    // The stored book becomes the one choice, shown by its path, so the account can be saved again
    // without a new search. This also has to follow setServer, whose change of address would empty
    // the list.
    showBooks({account->book}, {account->book.path()});
    server_->setFocus();
    return true;
}

bool SyncPage::removeAccount() {
    // Held in a local because refreshAccounts refills the box and its current text then names
    // another account, while the messages and the comparison with editing_ below still need this
    // one.
    const QString name = accounts_->currentText();
    if (!sync::AccountSettings().find(name)) {
        tell(QStringLiteral("還沒有同步帳號：請先在上方新增一個帳號。"),
             platform::kStyleInformation);
        return false;
    }
    if (!ask(QStringLiteral("確定要移除帳號「%1」嗎？\n\n它的設定、存在密碼保管服務裡的密碼與"
                            "同步記錄都會刪除；資料檔裡的聯絡人會保留。")
                 .arg(name))) {
        return false;
    }
    platform::Result removed = platform::Result::success();
    BackgroundWork work(this, QStringLiteral("正在移除帳號…"));
    // The result is captured by reference and read right after run, which relies on run returning
    // only when the work has ended.
    work.run([&removed, name] {
        removed = sync::AccountService::remove(name, data::DataFile::nativePath());
    });
    // Done before the result is checked, so the list shows what the settings hold after a failed
    // removal too.
    refreshAccounts();
    if (!removed) {
        tell(QStringLiteral("無法移除帳號「%1」：").arg(name) + removed.error(),
             platform::kStyleCritical);
        return false;
    }
    // The fields still describe the account just removed; without this reset, a save would go on
    // treating it as the one being edited.
    if (editing_ == name) {
        setEditing(QString());
        setServer(QString(), QString(), QString());
    }
    tell(QStringLiteral("已移除帳號「%1」。").arg(name), platform::kStyleInformation);
    return true;
}

// Setting the address can synchronously clear everything accepted for the previous server, so a
// caller that restores such values must do it after this call.
void SyncPage::setServer(const QString& address, const QString& user, const QString& password,
                         const QString& accountName) {
    server_->setText(address);
    user_->setText(user);
    password_->setText(password);
    name_->setText(accountName);
}

QStringList SyncPage::bookChoices() const {
    QStringList choices;
    for (int i = 0; i < books_->count(); ++i) choices.append(books_->itemText(i));
    return choices;
}

QStringList SyncPage::accountNames() const {
    QStringList names;
    for (int i = 0; i < accounts_->count(); ++i) names.append(accounts_->itemText(i));
    return names;
}

// Leaves the book unset; saveAccount adds it. An address typed without a scheme normally becomes
// http in fromUserInput, which then leads to the plain-http warning and question. An empty name,
// or one of spaces only, falls back to the host, and the host is empty when the address cannot be
// parsed.
sync::SyncAccount SyncPage::accountFromFields() const {
    sync::SyncAccount account;
    account.server = QUrl::fromUserInput(server_->text().trimmed());
    account.user = user_->text();
    account.name =
        name_->text().trimmed().isEmpty() ? account.server.host() : name_->text().trimmed();
    account.fingerprint = fingerprint_;
    account.allowInsecure = allowInsecure_;
    account.allowedOrigins = allowedOrigins_;
    account.basicKnown = basicKnown_;
    return account;
}

void SyncPage::updateWarning() {
    const QUrl url = QUrl::fromUserInput(server_->text().trimmed());
    const bool plain = url.scheme() == u"http";
    // Asked without the user's consent to plain http, so the answer separates an http address that
    // is fine as it stands from one that needs agreement. It picks the wording only; the label is
    // shown for http alone.
    const bool permitted = sync::DavTransport::permitted(url, false, nullptr);
    warning_->setText(permitted ? QStringLiteral("注意：http:// 未加密，只適合連到這部電腦。")
                                : QStringLiteral("警告：http:// 連線未加密，密碼與聯絡人會以"
                                                 "明文在網路上傳送。"));
    warning_->setVisible(plain);
}

bool SyncPage::confirmInsecure(const QUrl& server) {
    return ask(QStringLiteral("「%1」使用未加密的 http:// 連線到另一部電腦：密碼與聯絡人會以明文"
                              "在網路上傳送，旁人可能看見或竄改。\n\n建議改用 https://。"
                              "仍要以未加密的方式連線嗎？")
                   .arg(server.toDisplayString()));
}

bool SyncPage::confirmCertificate(const QUrl& server, const QString& fingerprint) {
    return ask(QStringLiteral("伺服器 %1 的憑證不是由受信任的憑證機構簽發（可能是自行簽署的憑證）。"
                              "\n\n請向伺服器的管理員核對它的 SHA-256 指紋：\n\n%2\n\n"
                              "指紋完全相符才按「是」信任這個憑證；不相符請按「否」。")
                   .arg(server.host(), groupedFingerprint(fingerprint)));
}

// Called from within discovery on the worker thread, so it works from its arguments and reads no
// widgets. The answer decides whether discovery may go on to the other origin with the user's
// credentials.
bool SyncPage::confirmOrigin(const QUrl& given, const QUrl& other) {
    return ask(
        QStringLiteral("伺服器 %1 表示您的通訊錄在另一個來源：%2。\n\n"
                       "繼續的話，您的使用者名稱、密碼與聯絡人都會送到 %2。"
                       "只有在您確定它屬於同一個服務時才按「是」。")
            .arg(sync::DavTransport::originText(given), sync::DavTransport::originText(other)));
}

// The two lists must be parallel: saveAccount uses the combo box's index to pick from bookUrls_.
// With no addresses, both the box and the save button are disabled.
void SyncPage::showBooks(const QList<QUrl>& urls, const QStringList& names) {
    bookUrls_ = urls;
    books_->clear();
    books_->addItems(names);
    books_->setEnabled(!urls.isEmpty());
    save_->setEnabled(!urls.isEmpty());
}

// The checks go from cheap to costly: filled fields, a valid address, the user's consent to plain
// http, and only then the network. Each failure returns before showBooks, so books found earlier
// for the same address stay in the list.
bool SyncPage::findBooks() {
    sync::SyncAccount account = accountFromFields();
    // An empty password is accepted only while editing, where discover fetches the kept one.
    if (server_->text().trimmed().isEmpty() || account.user.isEmpty() ||
        (password_->text().isEmpty() && editing_.isEmpty())) {
        tell(QStringLiteral("請先填寫伺服器位址、使用者名稱與密碼。"), platform::kStyleInformation);
        return false;
    }
    if (const auto why = sync::AccountService::invalidAddress(account.server)) {
        tell(*why, platform::kStyleCritical);
        return false;
    }
    if (!permitAddress(account)) return false;
    QList<sync::AddressBookInfo> books;
    const sync::DavOutcome found = discover(account, &books);
    if (!found.ok()) {
        // A certificate the user did not accept was already answered.
        if (!found.message.isEmpty()) tell(found.message, platform::kStyleCritical);
        return false;
    }
    if (books.isEmpty()) {
        tell(QStringLiteral("伺服器上沒有通訊錄。請先在伺服器上建立一本。"),
             platform::kStyleInformation);
        return false;
    }
    QList<QUrl> urls;
    QStringList names;
    for (const sync::AddressBookInfo& book : books) {
        urls.append(book.url);
        // The two-argument arg fills both places in one pass, so a display name that contains "%2"
        // stays as written; chained calls would put the path into it.
        names.append(book.displayName.isEmpty()
                         ? book.url.path()
                         : QStringLiteral("%1（%2）").arg(book.displayName, book.url.path()));
    }
    showBooks(urls, names);
    return true;
}

bool SyncPage::permitAddress(sync::SyncAccount& account) {
    QString why;
    // Two questions sort the address into three cases: allowed as it is, allowed only with
    // consent, or refused even with consent. The first ignores an agreement given earlier, so the
    // user is asked again at each search.
    if (sync::DavTransport::permitted(account.server, false, &why)) return true;
    if (!sync::DavTransport::permitted(account.server, true, &why)) {
        tell(why, platform::kStyleCritical);
        return false;
    }
    if (!confirmInsecure(account.server)) return false;
    // Set in both places: the local account is used for the discovery that follows, the member for
    // the account that saveAccount builds later.
    allowInsecure_ = account.allowInsecure = true;
    return true;
}

sync::DavOutcome SyncPage::discover(sync::SyncAccount& account,
                                    QList<sync::AddressBookInfo>* books) {
    // Runs at most twice. The second round happens only after the user accepted a certificate, and
    // by then the account has a fingerprint, which makes the test below return whatever comes
    // back.
    for (;;) {
        sync::DavOutcome found;
        BackgroundWork work(this, QStringLiteral("正在尋找通訊錄…"));
        // The typed password and the edited name are copied here on the GUI thread, since widgets
        // must not be read from the worker. The references stay valid because run does not return
        // before the work is over.
        work.run([this, &account, books, &found, typed = password_->text(), editing = editing_] {
            QString password;
            if (const platform::Result known = passwordFor(typed, editing, &password); !known) {
                found = sync::DavOutcome::failed(known.error());
                return;
            }
            // The question is asked on the GUI thread (MessageBox::show) while this waits.
            found = sync::AccountService::discover(account, password, books, QUrl(),
                                                   [this](const QUrl& given, const QUrl& other) {
                                                       return confirmOrigin(given, other);
                                                   });
        });
        // Discovery can change both in the account. They are copied back before any return, also
        // after a failure, because saveAccount takes them from the members.
        allowedOrigins_ = account.allowedOrigins;
        basicKnown_ = account.basicKnown;
        if (work.cancelled()) {
            tell(QStringLiteral("已取消尋找通訊錄。"), platform::kStyleInformation);
            // The empty message keeps findBooks from showing a second box after this one.
            return sync::DavOutcome::failed(QString(), sync::DavReply::Failure::Cancelled);
        }
        // The user is asked about a certificate only when distrust was the cause, the server's
        // fingerprint is known and none was accepted before. An account that already has a
        // fingerprint gets the failure back instead of a question about a replacement.
        if (found.ok() || found.transportFailure != sync::DavReply::Failure::Untrusted ||
            found.peerFingerprint.isEmpty() || !account.fingerprint.isEmpty()) {
            return found;
        }
        // Asked once; a second refusal means the certificate changed meanwhile.
        if (!confirmCertificate(account.server, found.peerFingerprint)) {
            return sync::DavOutcome::failed(QString(), found.transportFailure);
        }
        fingerprint_ = account.fingerprint = found.peerFingerprint;
    }
}

bool SyncPage::saveAccount() {
    const int chosen = books_->currentIndex();
    // The index is -1 when the list is empty. The upper bound guards the lookup in bookUrls_,
    // which is a separate list from the box's items.
    if (chosen < 0 || chosen >= bookUrls_.size()) {
        tell(QStringLiteral("請先按「尋找通訊錄」並選擇一本通訊錄。"), platform::kStyleInformation);
        return false;
    }
    sync::SyncAccount account = accountFromFields();
    account.book = bookUrls_[chosen];
    platform::Result kept = platform::Result::success();
    BackgroundWork work(this, QStringLiteral("正在儲存帳號…"));
    work.run([&account, &kept, typed = password_->text(), editing = editing_] {
        QString password;
        kept = passwordFor(typed, editing, &password);
        // Reached only with a password in hand; a failed lookup stays in kept and is reported
        // below, with the account not added.
        if (kept) kept = sync::AccountService::add(account, password);
    });
    if (!kept) {
        tell(kept.error(), platform::kStyleCritical);
        return false;
    }
    // Read before setEditing clears editing_, since the closing message depends on it.
    const bool edited = !editing_.isEmpty();
    setEditing(QString());
    password_->clear();
    refreshAccounts();
    // Refilling the list selects its first entry, so the account just saved has to be chosen
    // again.
    accounts_->setCurrentText(account.name);
    tell((edited ? QStringLiteral("已更新帳號「%1」：%2") : QStringLiteral("已新增帳號「%1」：%2"))
             .arg(account.name, account.book.toDisplayString()),
         platform::kStyleInformation);
    return true;
}

// Rebuilds the list from the settings and loses the current choice. Editing and removing need an
// account, so their buttons follow whether the list has one.
void SyncPage::refreshAccounts() {
    accounts_->clear();
    accounts_->addItems(sync::AccountSettings().names());
    edit_->setEnabled(accounts_->count() > 0);
    remove_->setEnabled(accounts_->count() > 0);
}

// With 3 sent, 2 received, 1 deleted here, 4 there and no conflicts, the lines after the heading
// say 3 up and 2 down, 5 deleted (1 here, 4 on the server), and no conflicts. Conflicts take two
// lines instead of one.
QString SyncPage::summaryText(int sent, int received, int deletedHere, int deletedThere,
                              int conflicts) {
    // One fact a line, each short enough for the page at its narrowest: a wrapped sentence
    // of Chinese breaks between any two characters, also inside a word ("衝/突").
    QStringList lines{
        QStringLiteral("同步完成："),
        QStringLiteral("上傳 %1 筆，下載 %2 筆").arg(sent).arg(received),
        QStringLiteral("刪除 %1 筆（本機 %2、伺服器 %3）")
            .arg(deletedHere + deletedThere)
            .arg(deletedHere)
            .arg(deletedThere),
    };
    if (conflicts > 0) {
        lines.append(QStringLiteral("衝突 %1 筆：兩邊的版本都已保留，").arg(conflicts));
        lines.append(QStringLiteral("伺服器的版本在備註中標示「同步衝突」。"));
    } else {
        lines.append(QStringLiteral("沒有衝突。"));
    }
    return lines.join(u'\n');
}

platform::Result SyncPage::syncInBackground(const sync::SyncAccount& account,
                                            sync::SyncSummary* summary, bool allowMassDelete,
                                            bool* cancelled) {
    platform::Result result = platform::Result::success();
    BackgroundWork work(this, QStringLiteral("正在同步…"));
    work.run([&result, summary, &account, allowMassDelete, progress = work.follower()] {
        // The data file's connection is this thread's own, opened and closed on it.
        data::ContactStore store;
        result = data::DataFileSetup::provide(
            [](const QString& notice) { tell(notice, platform::kStyleInformation); },
            [&store] { return store.open(data::DataFile::nativePath()); });
        if (result) {
            result = sync::AccountService::sync(account, store, summary, progress, nullptr,
                                                allowMassDelete);
        }
        // Reached after a failed open or sync as well, since neither returns early, so the
        // connection is closed on the thread that used it.
        store.close();
    });
    *cancelled = work.cancelled();
    return result;
}

// Makes a first run that may not delete many contacts and, if that run held deletions back and the
// user agrees, a second one that may. The text returned is the one left in the summary line;
// without an account it is empty and the line keeps its old text.
QString SyncPage::syncNow() {
    const auto account = sync::AccountSettings().find(accounts_->currentText());
    if (!account) {
        tell(QStringLiteral("還沒有同步帳號：請先在上方新增一個帳號。"),
             platform::kStyleInformation);
        return {};
    }
    sync::SyncSummary summary;
    bool cancelled = false;
    platform::Result result = syncInBackground(*account, &summary, false, &cancelled);
    // A sync that would delete most of the linked contacts here, or all, changed nothing
    // and asks first.
    if (!cancelled && !result && summary.heldDeletes > 0 &&
        ask(result.error() +
            QStringLiteral("\n\n確定要在本機刪除這 %1 位聯絡人嗎？").arg(summary.heldDeletes))) {
        result = syncInBackground(*account, &summary, true, &cancelled);
    }
    // Tested before the result, so a run the user stopped is not reported as a failed sync. After
    // a second run, the flag holds that run's answer.
    if (cancelled) {
        // What was committed before stays; the next sync goes on from there.
        summary_->setText(QStringLiteral("同步已取消。已完成的部分都已保存，下次同步會接著做完。"));
        tell(summary_->text(), platform::kStyleInformation);
        return summary_->text();
    }
    if (!result) {
        summary_->setText(QStringLiteral("同步失敗：") + result.error());
        tell(summary_->text(), platform::kStyleCritical);
        return summary_->text();
    }
    QString text = summaryText(summary.sent, summary.received, summary.deletedHere,
                               summary.deletedThere, summary.conflicts);
    // The sync as a whole succeeded, but cards were left out: their number and messages follow the
    // normal summary, and the box below takes the critical style.
    if (!summary.problems.isEmpty()) {
        text += QStringLiteral("\n\n有 %1 張名片沒有同步：\n").arg(summary.problems.size()) +
                summary.problems.join(u'\n');
    }
    summary_->setText(text);
    tell(text, summary.problems.isEmpty() ? platform::kStyleInformation : platform::kStyleCritical);
    return text;
}

}  // namespace corvilo::exchange
