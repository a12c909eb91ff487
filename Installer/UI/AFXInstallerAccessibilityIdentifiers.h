/*
 * Defines the string constants that name the installer's widgets and alerts; the tests look each
 * widget up with findChild and compare its accessible name. As inline constexpr values, each
 * constant has a single definition shared by every file that includes the header.
 */
#pragma once

// Accessibility identifiers of the installer's window, its onboarding screens and its
// alerts. Each is set as the widget's object name and as its accessible name.

inline constexpr const char* AFXInstallerAccessibilityIdentifierMainWindow = "installer-window";
// Every identifier except the main window's carries the installer. prefix; tests search with the
// exact string, so renaming one here must also change what the controller assigns.
inline constexpr const char* AFXInstallerAccessibilityIdentifierStopButton = "installer.stop-button";
inline constexpr const char* AFXInstallerAccessibilityIdentifierLaunchButton = "installer.launch-button";
inline constexpr const char* AFXInstallerAccessibilityIdentifierProgressBar = "installer.progress-bar";
inline constexpr const char* AFXInstallerAccessibilityIdentifierQuorixLogoView = "installer.quorix-logo-view";
inline constexpr const char* AFXInstallerAccessibilityIdentifierInstallationStatusLabel = "installer.status-label";
inline constexpr const char* AFXInstallerAccessibilityIdentifierPaginationView = "installer.pagination-view";
inline constexpr const char* AFXInstallerAccessibilityIdentifierOnboardingContentView = "installer.onboarding-content-view";
inline constexpr const char* AFXInstallerAccessibilityIdentifierOnboardingTopPane = "installer.onboarding-top-pane";
inline constexpr const char* AFXInstallerAccessibilityIdentifierOnboardingTopPaneIconView = "installer.onboarding-top-pane-icon";
inline constexpr const char* AFXInstallerAccessibilityIdentifierOnboardingTitleLabel = "installer.onboarding-title";
inline constexpr const char* AFXInstallerAccessibilityIdentifierOnboardingDescriptionLabel = "installer.onboarding-description";
// The two alert identifiers are how tests tell the error alert from the incomplete alert while
// both can be open at once.
inline constexpr const char* AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow = "installer.error-alert";
inline constexpr const char* AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow = "installer.incomplete-alert";
// Both alerts' buttons share these two names, so a button is identified by its alert together with
// its response, not by this name alone.
inline constexpr const char* AFXInstallerAccessibilityIdentifierInstallationAlertDefaultButton = "installer.alert-default-button";
inline constexpr const char* AFXInstallerAccessibilityIdentifierInstallationAlertAlterButton = "installer.alert-alter-button";
