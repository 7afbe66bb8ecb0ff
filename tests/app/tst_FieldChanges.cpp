#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "ContactColumns.h"
#include "WindowFixture.h"

using namespace corvilo;
using namespace corvilo::test;
using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface* accessibleBox(QWidget* box) {
    return QAccessible::queryAccessibleInterface(box);
}

// Changes the text of a box one way or another: as the user, an assistive tool over the
// accessibility interface (as an on-screen keyboard or voice input does through AT-SPI's
// EditableText), or the program.
void change(QWidget* box, const QString& how) {
    const auto selectAll = [box] {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    };
    QAccessibleInterface* accessible = accessibleBox(box);
    const int length = accessible->textInterface()->characterCount();
    if (how == u"typed") {
        selectAll();
        QTest::keyClicks(box, u"new"_s);
    } else if (how == u"input method") {
        selectAll();
        QInputMethodEvent commit;
        commit.setCommitString(u"新名"_s);
        QApplication::sendEvent(box, &commit);
    } else if (how == u"paste") {
        QApplication::clipboard()->setText(u"貼上"_s);
        selectAll();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else if (how == u"accessible replace") {
        accessible->editableTextInterface()->replaceText(0, length, u"無障礙"_s);
    } else if (how == u"accessible insert") {
        accessible->editableTextInterface()->insertText(length, u"+加"_s);
    } else if (how == u"accessible delete") {
        accessible->editableTextInterface()->deleteText(0, 1);
    } else if (how == u"accessible value") {
        accessible->setText(QAccessible::Value, u"整段"_s);
    } else if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->setText(u"程式"_s);
    } else {
        qobject_cast<QPlainTextEdit*>(box)->setPlainText(u"程式"_s);
    }
}

}  // namespace

// Whatever changes a box's text reaches the record and the data file: typing, a paste, an
// input method, an assistive tool, the program. A locked box keeps the record's text.
class tst_FieldChanges : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx_;

    QString stored(int column) const {
        const QString name = corvilo::data::kColumnNames[static_cast<size_t>(column)].toString();
        return TestDatabase::queryText(fx_->dataFile(),
                                       u"SELECT %1 FROM data WHERE rowid = 1"_s.arg(name));
    }

private Q_SLOTS:
    void init() { fx_ = std::make_unique<WindowFixture>(); }
    void cleanup() { fx_.reset(); }

    void everyChangeIsStored_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        const int remark = corvilo::data::kRemark;
        const struct {
            const char* how;
            QString name;     // the name box's text after the change
            QString remarks;  // the remarks box's
        } changes[] = {
            {"typed", u"new"_s, u"new"_s},
            {"input method", u"新名"_s, u"新名"_s},
            {"paste", u"貼上"_s, u"貼上"_s},
            {"accessible replace", u"無障礙"_s, u"無障礙"_s},
            {"accessible insert", u"r1+加"_s, u"r1-8+加"_s},
            {"accessible delete", u"1"_s, u"1-8"_s},
            {"accessible value", u"整段"_s, u"整段"_s},
            {"program", u"程式"_s, u"程式"_s},
        };
        for (const auto& change : changes) {
            const QString how = QString::fromLatin1(change.how);
            QTest::addRow("name, %s", change.how) << 0 << how << change.name;
            QTest::addRow("remarks, %s", change.how) << remark << how << change.remarks;
        }
    }

    void everyChangeIsStored() {
        QFETCH(int, column);
        QFETCH(QString, how);
        QFETCH(QString, text);
        frmmain& window = fx_->start(TestDatabase::numbered(2));
        fx_->click(RecordCommand::Edit);
        change(window.field(column), how);
        QCOMPARE(window.fieldText(column), text);
        QCOMPARE(window.Adodc1().value(column), text);
        fx_->click(RecordCommand::Save);
        QVERIFY(fx_->messages.requests().empty());
        QCOMPARE(stored(column), text);
        QCOMPARE(window.fieldText(column), text);
    }

    // An assistive tool can set the text of a read-only box: the box goes back to the
    // record's text, and no edit starts.
    void aLockedBoxKeepsTheRecordsText_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("how");
        QTest::newRow("name, accessible replace") << 0 << u"accessible replace"_s;
        QTest::newRow("name, accessible value") << 0 << u"accessible value"_s;
        QTest::newRow("remarks, accessible insert")
            << int(corvilo::data::kRemark) << u"accessible insert"_s;
    }

    void aLockedBoxKeepsTheRecordsText() {
        QFETCH(int, column);
        QFETCH(QString, how);
        frmmain& window = fx_->start(TestDatabase::numbered(2));
        const QString before = window.fieldText(column);
        const QByteArray file = TestDatabase::fileHash(fx_->dataFile());
        change(window.field(column), how);
        QCOMPARE(window.fieldText(column), before);
        QVERIFY(!window.Adodc1().hasPendingEdit());
        // The next edit starts from the stored row.
        fx_->click(RecordCommand::Edit);
        fx_->click(RecordCommand::Save);
        QCOMPARE(stored(column), before);
        QCOMPARE(TestDatabase::fileHash(fx_->dataFile()), file);
    }
};

QTEST_MAIN(tst_FieldChanges)
#include "tst_FieldChanges.moc"
