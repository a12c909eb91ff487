#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <functional>

#include "Installer/UI/AFXAlertButtons.h"
#include "Platform/Dispatch/RunLoop.h"

namespace afx::test {

// Runs Qt's event loop (and with it, through the bridge, the main queue) until `condition`
// holds; false after `bound` (a hang fails the test instead of blocking it).
inline bool runUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pf::RunLoop::main().drainMainQueue();  // also without a bridge
    }
    return true;
}

// Runs the event loop for a short while: what is queued now has run afterwards.
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pf::RunLoop::main().drainMainQueue();
    }
}

// The visible message box whose object name is `identifier`, or null.
inline QMessageBox* visibleAlert(const QString& identifier = {}) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && (identifier.isEmpty() || box->objectName() == identifier)) return box;
    }
    return nullptr;
}

// Clicks the alert's button that answers `response` (1000, 1001, …).
inline bool clickAlertButton(QMessageBox* alert, int response) {
    QPushButton* button = alert ? AFXAlertButtonWithResponse(alert, response) : nullptr;
    if (!button) return false;
    button->click();
    return true;
}

}  // namespace afx::test
