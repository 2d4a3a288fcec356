#pragma once

#include <QTreeWidgetItem>

// Item of the module tree. A check-state change is pushed down to all
// children and turns a parent whose state differs partially checked.
class MyTreeWidgetItem : public QTreeWidgetItem
{
public:
    explicit MyTreeWidgetItem(QTreeWidget *view = nullptr);

    void setData(int column, int role, const QVariant &value) override;
};
