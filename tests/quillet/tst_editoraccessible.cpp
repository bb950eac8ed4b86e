/*
 * Shows the editor's form and reads it through Qt's accessibility interface: first the text box,
 * then three message boxes, each opened by a call on the form and read while it is up. The fake
 * dialog is declared before the form that points to it, so it outlives the form.
 */
#include "accessiblebox.h"
#include "editorfakes.h"
#include "quillet/mainform.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace notewidgets;
using namespace quillet;
using namespace Qt::StringLiterals;

// What a screen reader is told about the editor's window and its boxes, read through
// QAccessible.
class tst_EditorAccessible : public QObject
{
    Q_OBJECT

private slots:
    void textBox();
    void boxesAreAlerts_data();
    void boxesAreAlerts();
};

void tst_EditorAccessible::textBox()
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *text = form.findChild<QWidget *>(u"NoticeText"_s);
    QVERIFY(text);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(text);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->text(QAccessible::Name), u"Note text"_s);
    QVERIFY(!iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
}

void tst_EditorAccessible::boxesAreAlerts_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("save changes ?") << 0;
    QTest::newRow("characters lost") << 1;
    QTest::newRow("failure") << 2;
}

void tst_EditorAccessible::boxesAreAlerts()
{
    QFETCH(int, which);
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The form's call does not return until its box is answered, so it is handed over as a
    // callback, with Escape as the key that answers the box.
    const AccessibleBox box = readModalBox(
        [&] {
            switch (which) {
            case 0:
                form.askSaveChanges();
                break;
            case 1:
                // U+4E00 stands for any character that a note file cannot hold; the 0 says that no
                // further characters went unnamed.
                form.confirmLossySave({U'\u4e00'}, 0);
                break;
            default:
                form.reportFailure(u"cannot save"_s);
            }
        },
        Qt::Key_Escape);
    QCOMPARE(box.role, QAccessible::AlertMessage);
    QCOMPARE(box.name, u"Quillet"_s);
}

QTEST_MAIN(tst_EditorAccessible)
#include "tst_editoraccessible.moc"
