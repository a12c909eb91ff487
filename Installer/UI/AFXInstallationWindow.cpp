/*
 * Passes key presses its children left unhandled, and close requests, to optional callbacks set by
 * its owner, and starts a system move on a left press over the background. When a callback is
 * unset or declines, the event gets the plain widget behaviour.
 */
#include "Installer/UI/AFXInstallationWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

AFXInstallationWindow::AFXInstallationWindow(QWidget* parent) : QWidget(parent) {}

void AFXInstallationWindow::keyPressEvent(QKeyEvent* event) {
    if (keyDown && keyDown(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AFXInstallationWindow::closeEvent(QCloseEvent* event) {
    if (windowShouldClose && !windowShouldClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void AFXInstallationWindow::mousePressEvent(QMouseEvent* event) {
    // Movable by its background, as the title bar is hidden on some desktops.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
