#pragma once

#include <QPoint>
#include <QToolButton>

// The aim button: a tool button that also reports, in global screen
// coordinates, where the left mouse button was released after a press on it.
// Thanks to the implicit mouse grab that may be over any window on screen.
class MyToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit MyToolButton(QWidget *parent);
    ~MyToolButton() override;

signals:
    void leftMouseRelease(QPoint pos);

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};
