#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include "CardDavClient.h"
#include "ContactStore.h"
#include "Result.h"
#include "SyncAccount.h"
#include "SyncSummary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvilo::exchange {

// The sync page: sets up a CardDAV account (server address, user name, password; the
// address books found there, one of them chosen; a self-signed certificate only once the
// user accepted its fingerprint; plain http to another machine only after a warning) and
// syncs an account now, with progress and a summary. The work is the account service's.
class SyncPage : public QWidget {
    Q_OBJECT

public:
    explicit SyncPage(QWidget* parent = nullptr);

    // Fills the set-up fields, as the user types them.
    void setServer(const QString& address, const QString& user, const QString& password,
                   const QString& accountName = QString());
    // Looks for the address books at the server; true when some were found.
    bool findBooks();
    // Keeps the account with the address book chosen; true when it was kept.
    bool saveAccount();
    // Syncs the account chosen now; returns the summary shown.
    QString syncNow();

    // What a sync did, a fact a line.
    static QString summaryText(int sent, int received, int deletedHere, int deletedThere,
                               int conflicts);

    QStringList bookChoices() const;
    QStringList accountNames() const;

private:
    QWidget* setupBox();
    sync::SyncAccount accountFromFields() const;
    // Plain http to another machine only once the user agreed; false when refused.
    bool permitAddress(sync::SyncAccount& account);
    // Discovery, trusting a self-signed certificate once the user accepted its fingerprint.
    sync::DavOutcome discover(sync::SyncAccount& account, QList<sync::AddressBookInfo>* books);
    bool confirmInsecure(const QUrl& server);
    bool confirmCertificate(const QUrl& server, const QString& fingerprint);
    // Whether the password may go to `other`, where the server `given` points.
    bool confirmOrigin(const QUrl& given, const QUrl& other);
    void showBooks(const QList<QUrl>& urls, const QStringList& names);
    void refreshAccounts();
    platform::Result syncWithNote(const sync::SyncAccount& account, data::ContactStore& store,
                                  sync::SyncSummary* summary, bool allowMassDelete);
    void updateWarning();

    QLineEdit* name_;
    QLineEdit* server_;
    QLineEdit* user_;
    QLineEdit* password_;
    QComboBox* books_;
    QPushButton* findButton_ = nullptr;
    QPushButton* save_;
    QLabel* warning_;
    QComboBox* accounts_;
    QLabel* summary_;
    QList<QUrl> bookUrls_;
    QString fingerprint_;  // accepted by the user for the server in the fields
    bool allowInsecure_ = false;
    // Found for the server in the fields: origins the user allowed, and Basic asked for.
    QStringList allowedOrigins_;
    bool basicKnown_ = false;
};

}  // namespace corvilo::exchange
