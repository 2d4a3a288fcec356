// The window as built: every control, its place, its texts, the tab order.

#include "probe.h"

#include <QtTest>

// Builds one window in a temporary folder and compares it with fixed tables. controls() runs once
// for each row that controls_data() adds, finding the widget by object name, while window() and
// tabOrder() read the form as a whole. The slots share the window in w, so what one slot changes,
// the next one sees. They run in the order declared, and splitter() comes last because it shows
// and enlarges the window, which would upset the initial size that window() expects.
class TestForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void controls_data();
    void controls();
    void window();
    void tabOrder();
    void splitter();

private:
    // Removed from disk when the test object is destroyed, after cleanupTestCase() has deleted the
    // window.
    QTemporaryDir dir;
    MyWidget *w = nullptr;
};

void TestForm::initTestCase()
{
    QVERIFY(dir.isValid());
    // Must come before the window is built: it reads settings.ini from the current folder, and one
    // left where the test was started would change the fields and the check box.
    QDir::setCurrent(dir.path());
    w = new MyWidget;
}

void TestForm::cleanupTestCase()
{
    // Still null when initTestCase() stopped early, and deleting null does nothing.
    delete w;
    QDir::setCurrent(QDir::tempPath()); // a current folder cannot be removed on Windows
}

void TestForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<int>("row"); // grid cell, or -1 outside the grid
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    QTest::addColumn<QString>("text");

    auto grid = [](const char *name, const char *cls, int row, int col, int span, const char *text) {
        QTest::newRow(name) << name << cls << "Form" << row << col << span << text;
    };
    grid("labelName", "QLabel", 0, 0, 1, "name:");
    grid("lineEditName", "QLineEdit", 0, 1, 1, "");
    grid("toolButtonAim", "MyToolButton", 0, 2, 1, "+");
    grid("toolButtonName", "QToolButton", 0, 4, 1, "...");
    grid("labelBin", "QLabel", 1, 0, 1, "bin:");
    grid("lineEditBin", "QLineEdit", 1, 1, 2, "");
    grid("toolButtonBin", "QToolButton", 1, 4, 1, "...");
    grid("labelPlugins", "QLabel", 2, 0, 1, "plugins:");
    grid("lineEditPlugins", "QLineEdit", 2, 1, 2, "");
    grid("toolButtonPlugins", "QToolButton", 2, 4, 1, "...");
    grid("labelNameTo", "QLabel", 3, 0, 1, "to:");
    grid("lineEditTo", "QLineEdit", 3, 1, 2, "");
    grid("toolButtonTo", "QToolButton", 3, 4, 1, "...");

    auto other = [](const char *name, const char *cls, const char *parent, const char *text) {
        QTest::newRow(name) << name << cls << parent << -1 << -1 << -1 << text;
    };
    other("checkBoxAddBin", "QCheckBox", "Form", "  add bin to environment");
    other("splitter", "QSplitter", "Form", "");
    other("layoutWidget", "QWidget", "splitter", "");
    other("treeWidget", "QTreeWidget", "layoutWidget", "");
    other("pushButtonRun", "QPushButton", "layoutWidget", "Run");
    other("pushButtonUpdate", "QPushButton", "layoutWidget", "Update");
    other("pushButtonCopy", "QPushButton", "layoutWidget", "Copy");
    other("pushButtonCheck", "QPushButton", "layoutWidget", "Check");
    other("listWidget", "QListWidget", "splitter", "");
}

void TestForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    QFETCH(QString, text);

    // Searches all levels below the window, so a control nested in the splitter is found as well.
    auto *widget = w->findChild<QWidget *>(name);
    QVERIFY(widget);
    // The class name is that of the actual object: a plain QToolButton in place of MyToolButton
    // fails here.
    QCOMPARE(QString(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);

    if (row >= 0) {
        auto *grid = w->findChild<QGridLayout *>("gridLayout_2");
        // indexOf() gives -1 for a widget outside this layout. That has to be ruled out first, or
        // the position variables below would be read without having been set.
        const int index = grid->indexOf(widget);
        QVERIFY(index >= 0);
        int r, c, rs, cs;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        QCOMPARE(r, row);
        QCOMPARE(c, column);
        QCOMPARE(rs, 1);
        QCOMPARE(cs, columnSpan);
    }

    // Invalid for classes without a text property, such as the splitter, the tree and the list.
    // Their empty text in the table is then not compared.
    const QVariant shown = widget->property("text");
    if (shown.isValid())
        QCOMPARE(shown.toString(), text);
}

void TestForm::window()
{
    Ui::Form *ui = MyWidgetProbe::ui(*w);
    QCOMPARE(w->objectName(), QString("Form"));
    QCOMPARE(w->windowTitle(), QString("Vantrell"));
    QCOMPARE(w->size(), QSize(510, 533));
    QCOMPARE(w->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    QCOMPARE(ui->toolButtonAim->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(ui->toolButtonAim->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(ui->pushButtonCopy->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(ui->pushButtonCopy->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(ui->pushButtonCheck->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(ui->pushButtonCheck->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Check, below Copy, has nothing to check before a destination exists.
    QVERIFY(!ui->pushButtonCheck->isEnabled());

    // The top-level layout: the grid, the check box, the splitter.
    QCOMPARE(ui->verticalLayout_2->count(), 3);
    QCOMPARE(ui->verticalLayout_2->itemAt(0)->layout(), ui->gridLayout_2);
    QCOMPARE(ui->verticalLayout_2->itemAt(1)->widget(), ui->checkBoxAddBin);
    QCOMPARE(ui->verticalLayout_2->itemAt(2)->widget(), ui->splitter);
    // The button column ends with a spacer.
    QCOMPARE(ui->verticalLayout->count(), 5);
    QCOMPARE(ui->verticalLayout->itemAt(3)->widget(), ui->pushButtonCheck);
    QVERIFY(ui->verticalLayout->itemAt(4)->spacerItem());

    // One unnamed, hidden column; nothing in the tree or the list.
    QVERIFY(ui->treeWidget->isHeaderHidden());
    QCOMPARE(ui->treeWidget->columnCount(), 1);
    QCOMPARE(ui->treeWidget->headerItem()->text(0), QString("1"));
    QCOMPARE(ui->treeWidget->topLevelItemCount(), 0);
    QCOMPARE(ui->listWidget->count(), 0);
    QCOMPARE(ui->checkBoxAddBin->checkState(), Qt::Unchecked);
}

void TestForm::tabOrder()
{
    const QStringList expected = {
        "lineEditName", "toolButtonAim", "toolButtonName", "lineEditBin", "toolButtonBin",
        "lineEditPlugins", "toolButtonPlugins", "lineEditTo", "toolButtonTo", "checkBoxAddBin",
        "treeWidget", "pushButtonRun", "pushButtonUpdate", "pushButtonCopy", "pushButtonCheck",
        "listWidget"};
    QWidget *widget = w->findChild<QWidget *>(expected.first());
    for (int i = 1; i < expected.size(); ++i) {
        widget = widget->nextInFocusChain();
        // Widgets that take no focus (labels, containers) may sit in between.
        while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty()
               || widget->objectName().startsWith("qt_"))
            widget = widget->nextInFocusChain();
        QCOMPARE(widget->objectName(), expected.at(i));
    }
}

void TestForm::splitter()
{
    // Growing the window grows the upper pane only.
    Ui::Form *ui = MyWidgetProbe::ui(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Pane sizes mean something only once the window has been shown and laid out.
    const QList<int> before = ui->splitter->sizes();
    // Same width, 300 pixels more height (533 to 833).
    w->resize(510, 833);
    // The new layout may arrive through the event loop, so the size is polled.
    QTRY_VERIFY(ui->splitter->sizes().at(0) > before.at(0));
    QCOMPARE(ui->splitter->sizes().at(1), before.at(1));
}

QTEST_MAIN(TestForm)
#include "test_form.moc"
