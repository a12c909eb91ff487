#pragma once

#include <QString>

class QAbstractButton;
class QMessageBox;
class QPushButton;
class QWidget;

// Buttons of the installer's alerts answer a response code by their order, whatever order
// the platform's button box shows them in: the first button added answers 1000, the second
// 1001 and so on. The first button is the default one (Return).
// Thread rule: main thread only, like the widgets.

inline constexpr int AFXAlertFirstButtonReturn = 1000;
inline constexpr int AFXAlertSecondButtonReturn = 1001;

// Adds a button titled `title` answering the next response code.
QPushButton* AFXAddAlertButton(QMessageBox* alert, const QString& title);
// The response code of a button added with AFXAddAlertButton; 0 for any other (or none).
int AFXAlertResponseOfButton(const QAbstractButton* button);
// The button of `alert` answering `response`, or null.
QPushButton* AFXAlertButtonWithResponse(const QMessageBox* alert, int response);
// Sets `identifier` as the widget's object name and accessible name, so that tests and
// assistive technologies find it by either.
void AFXSetAccessibilityIdentifier(QWidget* widget, const QString& identifier);
