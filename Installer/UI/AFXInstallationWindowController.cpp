/*
 * Builds and drives the installer's single window. The factory constructs the controller and loads
 * the window at once; loading checks the system version and, if it passes, creates the
 * installation manager and starts the installation and the slideshow timer. Manager callbacks,
 * scheduler ticks and launch results are re-posted to the UI thread through weak references to
 * alive_, so any that land after destruction do nothing. stopping_ silences late reports and alert
 * answers, while finished_ and stoppedByUser_ choose exitStatus. Screen changes cross-fade in one
 * grid cell, with the page indicator disabled until every pending fade ends.
 */
#include "Installer/UI/AFXInstallationWindowController.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Installer/AFXHeadlessInstaller.h"
#include "Installer/UI/AFXAlertButtons.h"
#include "Installer/UI/AFXInstallationAlerts.h"
#include "Installer/UI/AFXInstallationWindow.h"
#include "Installer/UI/AFXInstallerAccessibilityIdentifiers.h"
#include "Installer/UI/AFXInstallerLocalizedString.h"
#include "Installer/UI/KTErrorPresentationController.h"
#include "Installer/UI/Onboarding/AFXColorfulProgressIndicator.h"
#include "Installer/UI/Onboarding/AFXInstallerResources.h"
#include "Installer/UI/Onboarding/AFXOnboardingContentView.h"
#include "Installer/UI/Onboarding/AFXPaginationView.h"
#include "Installer/UI/Onboarding/AFXTopPaneView.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"
#include "Toolkit/Helpers/SystemInfo/KTSystemInfo.h"
#include "Toolkit/Helpers/VersionComparator/KTVersionComparator.h"

namespace {

constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 600;
constexpr int kLogoIconSize = 28;

QString identifier(const char* value) { return QString::fromUtf8(value); }

// Shows and hides a widget by fading its opacity.
QGraphicsOpacityEffect* opacityEffectOf(QWidget* widget) {
    // Reuses an opacity effect already installed, so the fade and the later reset to full opacity
    // act on the same effect.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) return effect;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    // A widget holds a single graphics effect, so any other kind of effect it had is replaced
    // here.
    widget->setGraphicsEffect(effect);
    return effect;
}

}  // namespace

std::unique_ptr<AFXInstallationWindowController> AFXInstallationWindowController::makeWindowController() {
    return makeWindowController(Options());
}

std::unique_ptr<AFXInstallationWindowController> AFXInstallationWindowController::makeWindowController(Options options) {
    // The constructor is private, so both overloads pass through here. windowDidLoad runs before
    // the controller is returned, so the window is built and the installation under way as soon as
    // this returns.
    std::unique_ptr<AFXInstallationWindowController> controller(new AFXInstallationWindowController(std::move(options)));
    controller->windowDidLoad();
    return controller;
}

AFXInstallationWindowController::AFXInstallationWindowController(Options options)
    : options_(std::move(options)), alive_(std::make_shared<AFXInstallationWindowController*>(this)) {
    // Empty hooks get their defaults here, so later code calls currentSystemVersion and terminate
    // without checking them.
    if (!options_.currentSystemVersion) options_.currentSystemVersion = [] { return KTSystemInfo::OSVersion(); };
    if (!options_.terminate) options_.terminate = [] { QCoreApplication::quit(); };
}

AFXInstallationWindowController::~AFXInstallationWindowController() {
    // Reset first, so blocks still queued for the main queue find the controller gone when they
    // run.
    alive_.reset();
    stopSlideshow();
    // The onboarding screens live as long as the process: take them out before the window
    // (and everything else in it) goes.
    for (AFXOnboardingContentView* screen : {AFXOnboardingContentView::firstScreenContentView(),
                                             AFXOnboardingContentView::secondScreenContentView(),
                                             AFXOnboardingContentView::thirdScreenContentView()}) {
        // Only screens currently inside this window are detached. Unparenting keeps them from
        // being deleted with window_, which as a member is destroyed after this body.
        if (screen->parentWidget() && screen->window() == window_.get()) screen->setParent(nullptr);
    }
}

QWidget* AFXInstallationWindowController::window() const { return window_.get(); }

void AFXInstallationWindowController::showWindow() { window_->show(); }

std::function<void()> AFXInstallationWindowController::onMainQueue(std::function<void(AFXInstallationWindowController&)> work) {
    // The returned function may be called from any thread. It posts work to the UI through
    // KTInteractWithUI, and work runs only if the controller still exists when the post is
    // handled.
    std::weak_ptr<AFXInstallationWindowController*> weak = alive_;
    return [weak, work = std::move(work)] {
        KTInteractWithUI([weak, work] {
            if (const auto alive = weak.lock()) work(**alive);
        });
    };
}

// --- Loading -----------------------------------------------------------------------------

void AFXInstallationWindowController::windowDidLoad() {
    // window_ owns the window; every widget created below is parented to it and is destroyed with
    // it.
    window_ = std::make_unique<AFXInstallationWindow>();
    window_->setWindowTitle(QString::fromUtf8(kProgramName));
    window_->setFixedSize(kWindowWidth, kWindowHeight);
    window_->setAutoFillBackground(true);
    // The lambda captures this; the window lives in window_, so it never outlives the controller.
    window_->keyDown = [this](QKeyEvent* event) { return keyDown(event); };
    // The arrows page the slideshow wherever the focus is in the window: a focused button
    // would otherwise take them to move the focus.
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right}) {
        // QShortcut's default context is the whole window, so these fire whichever child has
        // focus. The synthesized event carries no modifier, so keyDown always treats it as paging.
        auto* shortcut = new QShortcut(QKeySequence(key), window_.get());
        connect(shortcut, &QShortcut::activated, this, [this, key] {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            keyDown(&event);
        });
    }
    // Every close request becomes a terminate call; see windowShouldClose.
    window_->windowShouldClose = [this] { return windowShouldClose(); };

    onboardingViewPlaceholder_ = new QWidget(window_.get());
    // A grid layout lets the old and new screens share cell (0, 0) and overlap during the
    // cross-fade.
    auto* placeholderLayout = new QGridLayout(onboardingViewPlaceholder_);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);

    paginationView_ = new AFXPaginationView(window_.get());
    paginationView_->setDelegate(this);

    progressBar_ = new AFXColorfulProgressIndicator(window_.get());
    progressBar_->setFixedHeight(8);

    statusTextField_ = new QLabel(window_.get());
    statusTextField_->setAlignment(Qt::AlignCenter);
    statusTextField_->setWordWrap(true);
    statusTextField_->setTextInteractionFlags(Qt::NoTextInteraction);

    // The store's icon beside its name.
    quorixLogoView_ = new QWidget(window_.get());
    auto* logoLayout = new QHBoxLayout(quorixLogoView_);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    logoLayout->setSpacing(8);
    auto* logoIcon = new QLabel(quorixLogoView_);
    logoIcon->setPixmap(AFXInstallerResources::imageNamed(QStringLiteral("QuorixIcon"), QSize(kLogoIconSize, kLogoIconSize),
                                                          window_->devicePixelRatioF()));
    auto* logoName = new QLabel(QStringLiteral("Quorix"), quorixLogoView_);
    QFont logoFont = logoName->font();
    logoFont.setBold(true);
    // Scales the label's default point size, so 13 pt becomes 16.9 pt.
    logoFont.setPointSizeF(logoFont.pointSizeF() * 1.3);
    logoName->setFont(logoFont);
    logoLayout->addWidget(logoIcon);
    logoLayout->addWidget(logoName);

    stopButton_ = new QPushButton(AFXInstallerLocalizedString("StopButtonTitle"), window_.get());
    launchButton_ = new QPushButton(AFXInstallerLocalizedString("LaunchButtonTitle"), window_.get());
    // Made default so Return launches once it is shown; it stays hidden until showSuccess swaps it
    // in for Stop.
    launchButton_->setDefault(true);
    launchButton_->hide();
    // Stop calls options_.terminate rather than stopping the manager itself.
    connect(stopButton_, &QPushButton::clicked, this, &AFXInstallationWindowController::stopInstallation);
    connect(launchButton_, &QPushButton::clicked, this, &AFXInstallationWindowController::launch);

    auto* bottomRow = new QHBoxLayout();
    bottomRow->addWidget(quorixLogoView_);
    bottomRow->addStretch(1);
    bottomRow->addWidget(stopButton_);
    bottomRow->addWidget(launchButton_);

    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(24, 8, 24, 20);
    layout->setSpacing(12);
    // Stretch 1 gives the screens all spare height; the rows below keep their natural size.
    layout->addWidget(onboardingViewPlaceholder_, 1);
    layout->addWidget(paginationView_, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(progressBar_);
    layout->addWidget(statusTextField_);
    layout->addLayout(bottomRow);

    // Runs after every widget exists, because it names them all.
    setupAccessibilityAnchors();

    // Determinate from 0 to 1, so progress reports are read as fractions: 0.25 fills a quarter of
    // the bar.
    progressBar_->setIndeterminate(false);
    progressBar_->setMinValue(0.0);
    progressBar_->setMaxValue(1.0);
    progressBar_->setDoubleValue(0.0);
    errorPresentationController_ = KTErrorPresentationController::make();

    // Set before the version check, so the first screen shows even when the check fails.
    setOnboardingContentView(AFXOnboardingContentView::firstScreenContentView());

    // On failure the manager is never created and the slideshow never starts. This is why
    // exitStatus, launch and checkCanCloseWindowWithCallback allow installationManager_ to be
    // null.
    if (!checkVersionCompatibilityAndPresentErrorOtherwise()) return;
    installationManager_ = AFXInstallationManager::makeWithAppID(options_.appID);
    startInstallation();
    scheduleSelectNextPage();
}

void AFXInstallationWindowController::setupAccessibilityAnchors() {
    AFXSetAccessibilityIdentifier(window_.get(), identifier(AFXInstallerAccessibilityIdentifierMainWindow));
    AFXSetAccessibilityIdentifier(stopButton_, identifier(AFXInstallerAccessibilityIdentifierStopButton));
    AFXSetAccessibilityIdentifier(launchButton_, identifier(AFXInstallerAccessibilityIdentifierLaunchButton));
    AFXSetAccessibilityIdentifier(progressBar_, identifier(AFXInstallerAccessibilityIdentifierProgressBar));
    AFXSetAccessibilityIdentifier(quorixLogoView_, identifier(AFXInstallerAccessibilityIdentifierQuorixLogoView));
    AFXSetAccessibilityIdentifier(statusTextField_, identifier(AFXInstallerAccessibilityIdentifierInstallationStatusLabel));
    AFXSetAccessibilityIdentifier(paginationView_, identifier(AFXInstallerAccessibilityIdentifierPaginationView));
    // The screens name their own parts; assistive technologies read the accessible names.
    for (AFXOnboardingContentView* screen : {AFXOnboardingContentView::firstScreenContentView(),
                                             AFXOnboardingContentView::secondScreenContentView(),
                                             AFXOnboardingContentView::thirdScreenContentView()}) {
        AFXSetAccessibilityIdentifier(screen, identifier(AFXInstallerAccessibilityIdentifierOnboardingContentView));
        AFXSetAccessibilityIdentifier(screen->titleField(), identifier(AFXInstallerAccessibilityIdentifierOnboardingTitleLabel));
        AFXSetAccessibilityIdentifier(screen->descriptionField(),
                                      identifier(AFXInstallerAccessibilityIdentifierOnboardingDescriptionLabel));
    }
    // Only the first screen's descendants are scanned. Widgets that already carry one of the two
    // top-pane object names get the same string as their accessible name.
    for (QWidget* widget : AFXOnboardingContentView::firstScreenContentView()->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name == identifier(AFXInstallerAccessibilityIdentifierOnboardingTopPane) ||
            name == identifier(AFXInstallerAccessibilityIdentifierOnboardingTopPaneIconView)) {
            widget->setAccessibleName(name);
        }
    }
}

bool AFXInstallationWindowController::checkVersionCompatibilityAndPresentErrorOtherwise() {
    const std::string current = options_.currentSystemVersion();
    // Only OrderedAscending, meaning the current version sorts below the minimum, fails the check;
    // an equal or newer version returns true.
    if (KTCompareVersion(current, options_.minimumSystemVersion) != KTVersionComparator::OrderedAscending) return true;
    KT_LOG_ERROR("This system (%@) is older than the minimum version %@", current, options_.minimumSystemVersion);
    // The error's one option quits: nothing here can run on this system.
    std::weak_ptr<AFXInstallationWindowController*> weak = alive_;
    // The recovery block ignores its arguments and calls terminate only if the controller still
    // exists.
    const pf::Ref<pf::Error> error = kt_errorWithRecoveryAttemptBlock(
        afx_incompatibleAppMinOSVersion(options_.minimumSystemVersion, current),
        [weak](const pf::Ref<pf::Error>&, long) -> pf::Ref<pf::Error> {
            if (const auto alive = weak.lock()) (*alive)->options_.terminate();
            return nullptr;
        });
    // Presented kVersionErrorDelay (500 ms) later on the main queue, behind the same weak
    // reference, so a controller destroyed in between presents nothing.
    pf::DispatchQueue::main()->asyncAfter(pf::dispatchTimeAfter(kVersionErrorDelay), [weak, error] {
        if (const auto alive = weak.lock()) (*alive)->errorPresentationController_->presentError(error, (*alive)->window());
    });
    // False makes windowDidLoad return before the manager is created.
    return false;
}

// --- Installation ------------------------------------------------------------------------

QString AFXInstallationWindowController::statusTextForInstallationState(std::int64_t state) {
    const std::string key = AFXHeadlessInstaller::statusTextKeyForInstallationState(state);
    // An empty key, for a state with no status text, clears the line instead of looking up a
    // string.
    return key.empty() ? QString() : AFXInstallerLocalizedString(key);
}

void AFXInstallationWindowController::startInstallation() {
    // Sets the starting text and an empty bar before the first report arrives.
    statusTextField_->setText(statusTextForInstallationState(installationManager_->state()));
    progressBar_->setDoubleValue(0.0);
    std::weak_ptr<AFXInstallationWindowController*> weak = alive_;
    // Both callbacks arrive off the UI thread; each hops onto it and checks alive_ before touching
    // the controller.
    installationManager_->installWithProgressBlock(
        [weak](AFXInstallationState state, double progress) {
            KTInteractWithUI([weak, state, progress] {
                if (const auto alive = weak.lock()) (*alive)->installationDidReport(state, progress);
            });
        },
        [weak](const pf::Ref<pf::Error>& error) {
            KTInteractWithUI([weak, error] {
                if (const auto alive = weak.lock()) (*alive)->installationDidFinish(error);
            });
        });
}

void AFXInstallationWindowController::installationDidReport(AFXInstallationState state, double progress) {
    // Reports queued before a stop change nothing.
    if (stopping_) return;
    progressBar_->setDoubleValue(progress);
    statusTextField_->setText(statusTextForInstallationState(state));
}

void AFXInstallationWindowController::installationDidFinish(const pf::Ref<pf::Error>& error) {
    // A completion arriving after a stop has begun is dropped, like the reports.
    if (stopping_) return;
    // Draws the user's attention until the window is activated.
    QApplication::alert(window_.get(), 0);
    // A null error means success.
    if (error) {
        showErrorAlert(error);
    } else {
        showSuccess();
    }
}

void AFXInstallationWindowController::showErrorAlert(const pf::Ref<pf::Error>& error) {
    KT_LOG_ERROR("The installation failed: %@", error);
    // The alert's text is the general one; the reason, as the terminal installer words
    // it, is one click away.
    const QString reason = QString::fromStdString(AFXHeadlessInstaller::failureSentence(
        error, [](const std::string& key) { return AFXInstallerLocalizedString(key).toStdString(); }));
    if (errorAlert_) {
        // Still open: the user has not answered yet. It tells the latest reason; closing it
        // here would read as "Try Again".
        errorAlert_->setDetailedText(reason);
        return;
    }
    // nullopt gives the generic description; the specific reason goes into the detailed text.
    QMessageBox* alert = AFXInstallationErrorAlert(std::nullopt, window_.get());
    alert->setDetailedText(reason);
    // Deleted on close; errorAlert_, a QPointer, then becomes null by itself.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and opened rather than executed, so this returns at once and the answer arrives
    // in the finished handler.
    alert->setWindowModality(Qt::WindowModal);
    errorAlert_ = alert;
    connect(alert, &QDialog::finished, this, [this, alert] {
        errorAlert_ = nullptr;  // closed; deleted later
        if (stopping_) return;  // closed because the user chose to stop meanwhile
        // Every other outcome retries: the first button, or a close without a click, which reads
        // as response 0.
        if (AFXAlertResponseOfButton(alert->clickedButton()) == AFXAlertSecondButtonReturn) {
            stoppedByUser_ = false;  // a failure, not a stop: the exit status says failed
            stopInstallationThen([this] { options_.terminate(); });
            return;
        }
        // The status line goes back to the manager's current state before retrying; later reports
        // then take it over.
        statusTextField_->setText(statusTextForInstallationState(installationManager_->state()));
        installationManager_->retryAfterError();
    });
    alert->open();
}

void AFXInstallationWindowController::showSuccess() {
    // finished_ alone is enough for exitStatus to return ExitInstalled.
    finished_ = true;
    stopButton_->hide();
    launchButton_->show();
    launchButton_->setFocus();
    // Owned by this controller; the group deletes itself when it stops (DeleteWhenStopped), and
    // the QPointer successFade_ then becomes null.
    auto* fade = new QParallelAnimationGroup(this);
    successFade_ = fade;
    for (QWidget* widget : {static_cast<QWidget*>(statusTextField_), static_cast<QWidget*>(progressBar_)}) {
        auto* animation = new QPropertyAnimation(opacityEffectOf(widget), "opacity", fade);
        // Both widgets run the same kSuccessFadeDuration, 1000 ms, so they reach zero opacity
        // together after one second.
        animation->setDuration(static_cast<int>(kSuccessFadeDuration.count()));
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        fade->addAnimation(animation);
    }
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AFXInstallationWindowController::stopInstallationThen(std::function<void()> then) {
    // Set first, so reports, completions and alert answers that arrive after this point see it and
    // do nothing.
    stopping_ = true;
    stopSlideshow();
    statusTextField_->setText(AFXInstallerLocalizedString("StatusTextFieldStopping"));
    stopButton_->setEnabled(false);
    // Wrapping then with onMainQueue makes it run on the UI thread, and only if the controller
    // still exists.
    installationManager_->stopInstallationWithCallback(
        onMainQueue([then = std::move(then)](AFXInstallationWindowController&) { then(); }));
}

int AFXInstallationWindowController::exitStatus() const {
    // Checked in order: an installed app wins over a user stop, and a stop wins over a failure.
    // With no manager and no stop, as after a failed version check, the result is ExitFailed.
    if (finished_ || (installationManager_ && installationManager_->state() == AFXInstallationStateFinished)) {
        return ExitInstalled;
    }
    if (stoppedByUser_) return ExitStopped;
    return ExitFailed;
}

// --- Quitting ----------------------------------------------------------------------------

void AFXInstallationWindowController::stopInstallation() { options_.terminate(); }

void AFXInstallationWindowController::launch() {
    // Without a manager, as after a failed version check, there is nothing to launch.
    if (!installationManager_) return;
    std::weak_ptr<AFXInstallationWindowController*> weak = alive_;
    installationManager_->launchWithCallback([weak](bool launched) {
        KTInteractWithUI([weak, launched] {
            if (const auto alive = weak.lock()) (*alive)->launchDidFinish(launched);
        });
    });
}

void AFXInstallationWindowController::launchDidFinish(bool launched) {
    const bool finished = installationManager_ && installationManager_->state() == AFXInstallationStateFinished;
    // A result that comes back while the installation is not finished is ignored.
    if (!finished) return;  // nothing to launch yet
    // Quits only when launched is true and canLaunchApp also agrees. Launched with canLaunchApp
    // false gives LaunchNeedsSignIn; not launched gives LaunchFailed.
    if (launched && installationManager_->canLaunchApp()) {
        options_.terminate();
        return;
    }
    // The app does not start by itself: say why, and stay.
    showLaunchSentence(AFXInstallerLocalizedString(launched ? "LaunchNeedsSignIn" : "LaunchFailed"));
}

void AFXInstallationWindowController::showLaunchSentence(const QString& sentence) {
    statusTextField_->setText(sentence);
    if (successFade_) successFade_->stop();  // a fade still under way would hide the sentence again
    // Full opacity again, since the fade may already have lowered the line.
    opacityEffectOf(statusTextField_)->setOpacity(1.0);
    KT_LOG_INFO("Launch: %@", sentence.toStdString());
}

bool AFXInstallationWindowController::windowShouldClose() {
    // The window never closes itself: the close is refused and the quit decision goes to
    // terminate.
    options_.terminate();
    return false;
}

void AFXInstallationWindowController::checkCanCloseWindowWithCallback(std::function<void(bool)> callback) {
    // No manager counts as idle, so the window may close at once.
    const AFXInstallationState state = installationManager_ ? installationManager_->state() : AFXInstallationStateIdle;
    if (state == AFXInstallationStateIdle || state == AFXInstallationStateFinished) {
        callback(true);
        return;
    }
    // Declines without a second sheet while a stop is running or the sheet is already up.
    if (stopping_ || (incompleteAlert_ && incompleteAlert_->isVisible())) {
        // A stop already under way quits when it is done; a sheet already asks.
        if (incompleteAlert_) incompleteAlert_->raise();
        callback(false);
        return;
    }
    QMessageBox* alert = AFXInstallationIncompleteAlert(window_.get());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    incompleteAlert_ = alert;
    connect(alert, &QDialog::finished, this, [this, alert, callback] {
        incompleteAlert_ = nullptr;  // closed; deleted later
        // Answers false for the first button, for a close without a click (response 0), or when a
        // stop began while the sheet was open.
        if (AFXAlertResponseOfButton(alert->clickedButton()) != AFXAlertSecondButtonReturn || stopping_) {
            callback(false);
            return;
        }
        stoppedByUser_ = true;
        // callback(true) waits until the manager reports it has stopped.
        stopInstallationThen([callback] { callback(true); });
        // stopping_ is already true at this point, so the error alert's finished handler returns
        // early instead of retrying or terminating.
        if (errorAlert_) errorAlert_->done(0);  // its question is moot: the installation stops
    });
    alert->open();
}

// --- Slideshow ---------------------------------------------------------------------------

void AFXInstallationWindowController::scheduleSelectNextPage() {
    // Both timing arguments are the slideshow interval (ten seconds) cast to the scheduler's
    // Interval type. Ticks go through onMainQueue, and options_.slideshowClock is passed on for
    // timing.
    const auto interval = std::chrono::duration_cast<AFXScheduler::Interval>(kSlideshowInterval);
    selectNextPageScheduler_ = AFXScheduler::make(
        interval, interval, nullptr, onMainQueue([](AFXInstallationWindowController& self) { self.selectNextPage(); }),
        options_.slideshowClock);
}

void AFXInstallationWindowController::stopSlideshow() {
    if (!selectNextPageScheduler_) return;
    // Disabled before release, since selectNextPageScheduler() lets others hold the same shared
    // scheduler.
    selectNextPageScheduler_->updateEnabled(false);
    selectNextPageScheduler_.reset();
}

void AFXInstallationWindowController::selectNextPage() {
    // A tick queued before stopSlideshow arrives with no scheduler and is ignored.
    if (!selectNextPageScheduler_) return;
    // With three pages, index 2 gives 2 + 1 >= 3 and the slideshow stops there; index 1 advances
    // to 2.
    if (paginationView_->currentPageIndex() + 1 >= paginationView_->pagesCount()) {
        stopSlideshow();  // the slideshow rests on its last screen
        return;
    }
    // Refused only while a screen transition runs; the next tick moves on.
    paginationView_->selectNextPageWithUserAction(false);
}

void AFXInstallationWindowController::paginationViewDidSelectPage(AFXPaginationView*, int pageIndex, bool isUserAction) {
    // Maps the page index to one of the three shared screens; any other index changes nothing.
    switch (pageIndex) {
        case 0: setOnboardingContentView(AFXOnboardingContentView::firstScreenContentView()); break;
        case 1: setOnboardingContentView(AFXOnboardingContentView::secondScreenContentView()); break;
        case 2: setOnboardingContentView(AFXOnboardingContentView::thirdScreenContentView()); break;
        default: break;
    }
    // Once the user has chosen a page, the slideshow no longer moves by itself.
    if (isUserAction) stopSlideshow();
}

bool AFXInstallationWindowController::keyDown(QKeyEvent* event) {
    // Any modifier except the keypad one makes the press fall through, so keypad arrows still page
    // while Shift-Left does not.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    switch (event->key()) {
        // Returns true whatever the pagination view does with the request, so the press never
        // reaches the window's default handling.
        case Qt::Key_Left: paginationView_->selectPreviousPageWithUserAction(true); return true;
        case Qt::Key_Right: paginationView_->selectNextPageWithUserAction(true); return true;
        default: return false;
    }
}

void AFXInstallationWindowController::setOnboardingContentView(AFXOnboardingContentView* view) {
    // Null, or the screen already current, starts no transition.
    if (!view || view == onboardingContentView_) return;
    AFXOnboardingContentView* oldView = onboardingContentView_;
    onboardingContentView_ = view;
    paginationView_->setEnabled(false);
    // One pending count per fade: a switch waits for both the hide and the show (2), while the
    // very first screen waits only for its show (1).
    pendingTransitions_ = oldView ? 2 : 1;
    std::weak_ptr<AFXInstallationWindowController*> weak = alive_;
    // Each finished fade decrements the count, and the page indicator is enabled again at 0. For a
    // switch, the hide ends 2 to 1 and the show ends 1 to 0.
    auto transitionEnded = [weak] {
        const auto alive = weak.lock();
        if (!alive) return;
        AFXInstallationWindowController& self = **alive;
        if (--self.pendingTransitions_ == 0) self.paginationView_->setEnabled(true);
    };

    auto* layout = static_cast<QGridLayout*>(onboardingViewPlaceholder_->layout());
    // Both screens sit in cell (0, 0), overlapping while they fade.
    layout->addWidget(view, 0, 0);
    view->show();
    if (oldView) {
        view->stackUnder(oldView);  // the old screen fades out above the new one
        oldView->hideAnimated(true, [weak, oldView, transitionEnded] {
            // The old screen is detached only if it has not become current again during its fade.
            // Unparenting does not delete it; the screens outlive this window.
            if (const auto alive = weak.lock(); alive && (*alive)->onboardingContentView_ != oldView) {
                (*alive)->onboardingViewPlaceholder_->layout()->removeWidget(oldView);
                oldView->setParent(nullptr);
            }
            transitionEnded();
        });
    }
    view->showAnimated(true, transitionEnded);
}
