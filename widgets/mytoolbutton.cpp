/*
 * Reports left-button releases by signal before the normal button handling runs.
 */
#include "mytoolbutton.h"

#include <QCursor>
#include <QMouseEvent>

MyToolButton::MyToolButton(QWidget *parent)
    : QToolButton(parent)
{
}

MyToolButton::~MyToolButton() = default;

void MyToolButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit leftMouseRelease(QCursor::pos());
    // Without this call the button would stay down after a press.
    QToolButton::mouseReleaseEvent(e);
}
