#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Installer/AFXInstallationManager.h"
#include "Installer/UI/Onboarding/AFXPaginationViewDelegate.h"
#include "Installer/UI/Onboarding/AFXScheduler.h"

class QAbstractAnimation;
class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;
class AFXColorfulProgressIndicator;
class AFXInstallationWindow;
class AFXOnboardingContentView;
class AFXPaginationView;
class KTErrorPresentationController;

// Owns the installer's only window: the onboarding slideshow above its page indicator, the
// progress bar, the status line, the Quorix logo and the Stop / Launch buttons.
//
// When the window loads it checks the system version (an older system than the minimum
// gets the framework's error, presented half a second later, whose only option quits),
// creates the installation manager for the vendor app, starts the installation and the
// slideshow (a page every ten seconds until the last, or until the user picks a page by
// click or arrow key). Manager reports become the progress bar's value and the status
// line's text; a failure shows the error alert as a sheet (retry, or stop and quit; a failure
// told while it is open only updates its reason); success swaps Stop for Launch and fades the
// status line and the bar out. Launch opens the app's page in the desktop client and quits
// once the app starts; when it cannot start (nobody is signed in to Quorix, or Quorix could
// not be opened) the status line says so and the window stays.
//
// Stop, the window's close button and the application's quit requests all go through the
// application delegate's quit arbitration (`terminate`), which asks
// checkCanCloseWindowWithCallback: yes at once while nothing runs, else after the
// incomplete-installation sheet.
//
// Thread rule: main thread only. Manager reports and completions arrive on the manager's
// queues and are moved to the main queue (KTInteractWithUI) holding the controller weakly.
class AFXInstallationWindowController : public QObject, private AFXPaginationViewDelegate {
    Q_OBJECT

public:
    static constexpr std::int64_t kVendorAppID = 217;
    static constexpr const char* kProgramName = "install-tidewell-vavorav";
    // The minimum system version is a build setting; this build carries "null", which every
    // real version passes (a number orders above text).
    static constexpr const char* kMinimumSystemVersion = "null";
    static constexpr std::chrono::seconds kSlideshowInterval{10};
    static constexpr std::chrono::milliseconds kVersionErrorDelay{500};
    static constexpr std::chrono::milliseconds kSuccessFadeDuration{1000};

    // Exit statuses, the terminal installer's (AFXHeadlessInstaller::ExitStatus).
    enum ExitStatus : int {
        ExitInstalled = 0,
        ExitFailed = 1,
        ExitStopped = 130,
    };

    struct Options {
        std::int64_t appID = kVendorAppID;
        std::string minimumSystemVersion = kMinimumSystemVersion;
        // The running system's version (KTSystemInfo::OSVersion when empty).
        std::function<std::string()> currentSystemVersion;
        // The application's terminate: (the delegate's quit arbitration).
        std::function<void()> terminate;
        // The slideshow scheduler's clock (the wall clock when empty).
        AFXScheduler::Now slideshowClock;
    };

    static std::unique_ptr<AFXInstallationWindowController> makeWindowController();
    static std::unique_ptr<AFXInstallationWindowController> makeWindowController(Options options);
    ~AFXInstallationWindowController() override;

    QWidget* window() const;
    // Shows the window (loading it first when needed: see windowDidLoad).
    void showWindow();

    // Answers whether the window may close (and the application quit), possibly after the
    // incomplete-installation sheet.
    void checkCanCloseWindowWithCallback(std::function<void(bool canClose)> callback);
    // The status line's text for a manager state: downloading (0–2), installing (3–8),
    // ready (9), none otherwise.
    static QString statusTextForInstallationState(std::int64_t state);
    // What the program's exit status is if it quits now.
    int exitStatus() const;

    // Actions.
    void stopInstallation();
    void launch();

    // The parts, for the application delegate, tests and screenshots.
    QLabel* statusTextField() const { return statusTextField_; }
    AFXColorfulProgressIndicator* progressBar() const { return progressBar_; }
    QWidget* onboardingViewPlaceholder() const { return onboardingViewPlaceholder_; }
    AFXPaginationView* paginationView() const { return paginationView_; }
    QPushButton* stopButton() const { return stopButton_; }
    QPushButton* launchButton() const { return launchButton_; }
    QWidget* quorixLogoView() const { return quorixLogoView_; }
    AFXOnboardingContentView* onboardingContentView() const { return onboardingContentView_; }
    const std::shared_ptr<KTErrorPresentationController>& errorPresentationController() const {
        return errorPresentationController_;
    }
    const pf::Ref<AFXInstallationManager>& installationManager() const { return installationManager_; }
    const std::shared_ptr<AFXScheduler>& selectNextPageScheduler() const { return selectNextPageScheduler_; }
    // The alerts on screen now, or null.
    QMessageBox* errorAlert() const { return errorAlert_; }
    QMessageBox* incompleteAlert() const { return incompleteAlert_; }

    // Manager reports as they arrive on the main queue (public so that tests can show any
    // state without a whole run).
    void installationDidReport(AFXInstallationState state, double progress);
    void installationDidFinish(const pf::Ref<pf::Error>& error);

    // Slideshow.
    void selectNextPage();
    void setOnboardingContentView(AFXOnboardingContentView* view);
    bool keyDown(QKeyEvent* event);

private:
    // Quits once the app starts; otherwise says in the status line why it does not (nobody
    // signed in to Quorix, or Quorix could not be opened) and stays.
    void launchDidFinish(bool launched);
    void showLaunchSentence(const QString& sentence);
    explicit AFXInstallationWindowController(Options options);

    void windowDidLoad();
    void setupAccessibilityAnchors();
    bool checkVersionCompatibilityAndPresentErrorOtherwise();
    void startInstallation();
    void scheduleSelectNextPage();
    void stopSlideshow();
    void showErrorAlert(const pf::Ref<pf::Error>& error);
    void showSuccess();
    // Stops the installation; `then` runs on the main queue once it has stopped.
    void stopInstallationThen(std::function<void()> then);
    bool windowShouldClose();
    void paginationViewDidSelectPage(AFXPaginationView* paginationView, int pageIndex, bool isUserAction) override;
    std::function<void()> onMainQueue(std::function<void(AFXInstallationWindowController&)> work);

    Options options_;
    std::unique_ptr<AFXInstallationWindow> window_;
    QLabel* statusTextField_ = nullptr;
    AFXColorfulProgressIndicator* progressBar_ = nullptr;
    QWidget* onboardingViewPlaceholder_ = nullptr;
    AFXPaginationView* paginationView_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* launchButton_ = nullptr;
    QWidget* quorixLogoView_ = nullptr;
    AFXOnboardingContentView* onboardingContentView_ = nullptr;
    std::shared_ptr<KTErrorPresentationController> errorPresentationController_;
    pf::Ref<AFXInstallationManager> installationManager_;
    std::shared_ptr<AFXScheduler> selectNextPageScheduler_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> incompleteAlert_;
    QPointer<QAbstractAnimation> successFade_;  // fades the status line and the bar after success
    bool stopping_ = false;
    bool stoppedByUser_ = false;
    bool finished_ = false;
    int pendingTransitions_ = 0;
    // Blocks queued for the main queue hold this weakly: the controller is gone when it is.
    std::shared_ptr<AFXInstallationWindowController*> alive_;
};
