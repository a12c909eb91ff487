#pragma once

#include <QString>

#include <optional>

class QMessageBox;
class QWidget;

// The installation window's two alerts, configured but not shown (the caller owns them and
// shows them as sheets on the window). The first button answers 1000, the second 1001
// (AFXAlertButtons.h); both buttons and the alert carry their accessibility identifiers.
// Thread rule: main thread only.

// "Installation incomplete": the first button keeps the installation running, the second
// stops it and quits.
QMessageBox* AFXInstallationIncompleteAlert(QWidget* parent = nullptr);
// "Installation failed", critical: `description`, or the generic description when there is
// none; the first button retries, the second stops and quits.
QMessageBox* AFXInstallationErrorAlert(const std::optional<QString>& description = std::nullopt, QWidget* parent = nullptr);
