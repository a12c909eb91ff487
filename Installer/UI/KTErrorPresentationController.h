#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

class QMessageBox;

// Shows errors to the user in alerts and runs the recovery the user chooses.
//
// presentError() passes the error through the validators registered for its domain (in
// registration order; each may replace the error, and one that answers null suppresses the
// alert silently), then, on the main queue, builds the alert (alertForError): the
// description as its message, the recovery suggestion as its informative text, one button
// per recovery option in order (answering 1000, 1001, …) or a single default button, and
// what the user-info keys of KTErrorRecovery.h ask for (icon, style, suppression check box,
// accessibility identifier, no Return key on a destructive first option, no activation).
// With a window the alert is window-modal on it (a sheet); without one it is application-
// modal. An error that carries a KTErrorRecoveryAttemptInfo is told that its recovery
// starts, with a cancellation block that closes the alert without acting on any option;
// when the user chooses an option, the attempt info finishes recovery with the option's
// index, and an error it returns is presented next on the same window (recoveries chain).
//
// Thread rule: presentError and addValidator from any thread (validators run on the
// caller's thread); everything else, alerts and recovery included, on the main queue.
class KTErrorPresentationController : public std::enable_shared_from_this<KTErrorPresentationController> {
public:
    // Takes an error of its domain and returns the error to go on with, or null to show
    // nothing. Holds whatever it validates with weakly.
    using Validator = std::function<pf::Ref<pf::Error>(const pf::Ref<pf::Error>& error)>;
    struct ValidatorInfo {
        Validator validator;
        std::string errorDomain;
    };

    static std::shared_ptr<KTErrorPresentationController> make();
    KTErrorPresentationController(const KTErrorPresentationController&) = delete;
    KTErrorPresentationController& operator=(const KTErrorPresentationController&) = delete;

    void addValidator(Validator validator, std::string errorDomain);
    // Presents `error` (null is never presented) at `window`, or application-modal without one.
    void presentError(const pf::Ref<pf::Error>& error, QWidget* window);
    // A new alert for `error`, not shown; the caller owns it.
    static QMessageBox* alertForError(const pf::Ref<pf::Error>& error, QWidget* parent = nullptr);

    // The alert on screen now, or null (the last one shown while it is open).
    QMessageBox* presentedAlert() const { return presentedAlert_; }

private:
    KTErrorPresentationController() = default;
    std::vector<Validator> validatorsForDomain(const std::string& domain) const;
    void showAlert(const pf::Ref<pf::Error>& error, QPointer<QWidget> window, bool hadWindow);

    mutable std::mutex mutex_;
    std::vector<ValidatorInfo> validatorInfos_;  // guarded by mutex_
    QPointer<QMessageBox> presentedAlert_;        // main queue
};
