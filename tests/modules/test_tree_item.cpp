// Check states travel down to the children and turn a differing parent
// partially checked, also when the user clicks in the view.

#include "mytreewidgetitem.h"

#include <QTreeWidget>
#include <QtTest>

namespace {

int state(QTreeWidgetItem *item)
{
    return item->data(0, Qt::CheckStateRole).toInt();
}

void setState(QTreeWidgetItem *item, int s)
{
    item->setData(0, Qt::CheckStateRole, s);
}

} // namespace

class TestTreeItem : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void propagatesDownAndUp();
    void userClicks();

private:
    QTreeWidget *tree = nullptr;
    MyTreeWidgetItem *group = nullptr;
    QList<MyTreeWidgetItem *> rows;
};

void TestTreeItem::init()
{
    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    group = new MyTreeWidgetItem(tree);
    group->setFlags(group->flags() | Qt::ItemIsUserCheckable);
    group->setText(0, "Bin");
    setState(group, Qt::Unchecked);
    rows.clear();
    for (int i = 0; i < 3; ++i) {
        auto *row = new MyTreeWidgetItem;
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setText(0, QString("/lib/%1.so").arg(i));
        group->addChild(row);
        setState(row, Qt::Unchecked);
        rows << row;
    }
    tree->expandAll();
    tree->resize(300, 200);
    tree->show();
    QVERIFY(QTest::qWaitForWindowExposed(tree));
}

void TestTreeItem::cleanup()
{
    delete tree;
}

void TestTreeItem::propagatesDownAndUp()
{
    setState(group, Qt::Checked);
    for (auto *row : rows)
        QCOMPARE(state(row), int(Qt::Checked));

    // One row differs: the group turns partially checked, the others stay.
    setState(rows[1], Qt::Unchecked);
    QCOMPARE(state(group), int(Qt::PartiallyChecked));
    QCOMPARE(state(rows[0]), int(Qt::Checked));
    QCOMPARE(state(rows[2]), int(Qt::Checked));

    // All rows agree again, yet the group stays partially checked.
    setState(rows[1], Qt::Checked);
    QCOMPARE(state(group), int(Qt::PartiallyChecked));

    // A partially checked item pushes nothing down.
    setState(rows[0], Qt::Unchecked);
    setState(group, Qt::PartiallyChecked);
    QCOMPARE(state(rows[0]), int(Qt::Unchecked));
    QCOMPARE(state(rows[1]), int(Qt::Checked));

    // Three levels: a grandchild's change climbs to the top.
    auto *grandchild = new MyTreeWidgetItem;
    rows[2]->addChild(grandchild);
    setState(group, Qt::Checked);
    QCOMPARE(state(grandchild), int(Qt::Checked));
    setState(grandchild, Qt::Unchecked);
    QCOMPARE(state(rows[2]), int(Qt::PartiallyChecked));
    QCOMPARE(state(group), int(Qt::PartiallyChecked));
}

void TestTreeItem::userClicks()
{
    auto clickBox = [this](QTreeWidgetItem *item) {
        // The check box sits at the left of the item's row.
        const QRect r = tree->visualItemRect(item);
        const QPoint p(r.left() + tree->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 2,
                       r.center().y());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    };

    setState(group, Qt::Checked);
    clickBox(rows[0]);
    QCOMPARE(state(rows[0]), int(Qt::Unchecked));
    QCOMPARE(state(group), int(Qt::PartiallyChecked));
    clickBox(rows[0]);
    QCOMPARE(state(rows[0]), int(Qt::Checked));
    QCOMPARE(state(group), int(Qt::PartiallyChecked));

    // A partially checked group becomes checked with all its rows, then
    // unchecked with all its rows.
    setState(rows[2], Qt::Unchecked);
    clickBox(group);
    QCOMPARE(state(group), int(Qt::Checked));
    for (auto *row : rows)
        QCOMPARE(state(row), int(Qt::Checked));
    clickBox(group);
    QCOMPARE(state(group), int(Qt::Unchecked));
    for (auto *row : rows)
        QCOMPARE(state(row), int(Qt::Unchecked));
}

QTEST_MAIN(TestTreeItem)
#include "test_tree_item.moc"
