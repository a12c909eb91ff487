/*
 * Numbers an alert's buttons with response codes kept as a dynamic property on each button, so
 * callers read the answer from the clicked button and not from its role or where the button box
 * puts it on screen.
 */
#include "Installer/UI/AFXAlertButtons.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr const char* kResponseProperty = "afxAlertResponse";

}  // namespace

QPushButton* AFXAddAlertButton(QMessageBox* alert, const QString& title) {
    // Takes one above the highest code already present. With no numbered buttons this gives 1000,
    // and after 1000 it gives 1001. Buttons without the property read as 0, so max(1000, 1) leaves
    // them no effect.
    int response = AFXAlertFirstButtonReturn;
    for (const QAbstractButton* button : alert->buttons()) {
        response = std::max(response, AFXAlertResponseOfButton(button) + 1);
    }
    // The first button accepts; the others are actions of their own, so that none of them
    // is taken for Escape's "cancel" by the button box.
    const bool first = response == AFXAlertFirstButtonReturn;
    QPushButton* button = alert->addButton(title, first ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    button->setProperty(kResponseProperty, response);
    if (first) alert->setDefaultButton(button);
    return button;
}

int AFXAlertResponseOfButton(const QAbstractButton* button) {
    if (!button) return 0;
    const QVariant response = button->property(kResponseProperty);
    return response.isValid() ? response.toInt() : 0;
}

QPushButton* AFXAlertButtonWithResponse(const QMessageBox* alert, int response) {
    for (QAbstractButton* button : alert->buttons()) {
        if (AFXAlertResponseOfButton(button) == response) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

void AFXSetAccessibilityIdentifier(QWidget* widget, const QString& identifier) {
    widget->setObjectName(identifier);
    widget->setAccessibleName(identifier);
}
