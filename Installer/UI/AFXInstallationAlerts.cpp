/*
 * Builds the installation window's two alerts from localized strings. Both go through one helper
 * that sets the icon, text, informative text and identifiers, then adds two buttons in order: the
 * first answers 1000 and is the default, the second answers 1001. Each alert is parented to the
 * caller's widget and returned unshown, so the caller chooses its modality, lifetime and how it is
 * opened.
 */
#include "Installer/UI/AFXInstallationAlerts.h"

#include <QMessageBox>
#include <QPushButton>

#include "Installer/UI/AFXAlertButtons.h"
#include "Installer/UI/AFXInstallerAccessibilityIdentifiers.h"
#include "Installer/UI/AFXInstallerLocalizedString.h"

namespace {

QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& message, const QString& informativeText,
                       const QString& firstButton, const QString& secondButton, const char* identifier, QWidget* parent) {
    auto* alert = new QMessageBox(parent);
    alert->setIcon(icon);
    alert->setText(message);
    alert->setInformativeText(informativeText);
    AFXSetAccessibilityIdentifier(alert, QString::fromUtf8(identifier));
    // Order matters here: the button added first gets the accept role and the default-button
    // identifier, and the one added second gets the alternate identifier.
    AFXSetAccessibilityIdentifier(AFXAddAlertButton(alert, firstButton),
                                  QString::fromUtf8(AFXInstallerAccessibilityIdentifierInstallationAlertDefaultButton));
    AFXSetAccessibilityIdentifier(AFXAddAlertButton(alert, secondButton),
                                  QString::fromUtf8(AFXInstallerAccessibilityIdentifierInstallationAlertAlterButton));
    return alert;
}

}  // namespace

QMessageBox* AFXInstallationIncompleteAlert(QWidget* parent) {
    return makeAlert(QMessageBox::Warning, AFXInstallerLocalizedString("IncompleteInstallAlertTitle"),
                     AFXInstallerLocalizedString("IncompleteInstallAlertDescription"),
                     AFXInstallerLocalizedString("IncompleteInstallAlertDefaultButton"),
                     AFXInstallerLocalizedString("IncompleteInstallAlertAlterButton"),
                     AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow, parent);
}

QMessageBox* AFXInstallationErrorAlert(const std::optional<QString>& description, QWidget* parent) {
    // With no description the generic localized description is used; a present but empty string is
    // passed on as it stands.
    return makeAlert(QMessageBox::Critical, AFXInstallerLocalizedString("FailedInstallAlertTitle"),
                     description ? *description : AFXInstallerLocalizedString("FailedInstallAlertDefaultDescription"),
                     AFXInstallerLocalizedString("FailedInstallAlertDefaultButton"),
                     AFXInstallerLocalizedString("FailedInstallAlertAlterButton"),
                     AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow, parent);
}
