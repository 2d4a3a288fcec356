#include "mytreewidgetitem.h"

MyTreeWidgetItem::MyTreeWidgetItem(QTreeWidget *view)
    : QTreeWidgetItem(view)
{
}

void MyTreeWidgetItem::setData(int column, int role, const QVariant &value)
{
    QTreeWidgetItem::setData(column, role, value);
    if (role != Qt::CheckStateRole)
        return;

    if (data(column, Qt::CheckStateRole).toInt() != Qt::PartiallyChecked) {
        // Counts and states are read anew at every step: a child's setData
        // may run arbitrary code through the view.
        for (int i = 0; i < childCount(); ++i)
            child(i)->setData(column, Qt::CheckStateRole, data(column, Qt::CheckStateRole).toInt());
    }

    if (QTreeWidgetItem *up = parent()) {
        if (data(column, Qt::CheckStateRole).toInt() != up->data(column, Qt::CheckStateRole).toInt())
            up->setData(column, Qt::CheckStateRole, int(Qt::PartiallyChecked));
    }
}
