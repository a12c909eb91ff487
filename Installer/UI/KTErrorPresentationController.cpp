/*
 * Turns platform errors into Qt alerts and drives their recovery. presentError passes the error
 * through the validators registered for its domain, any of which may replace or drop it, then
 * posts to the UI thread. There showAlert builds the alert with alertForError and shows it. On
 * close, it reports the suppression checkbox and hands the chosen option to the error's recovery
 * attempt, and any further error returned is presented the same way. The controller is built
 * behind a shared_ptr because posted work and alert handlers hold only weak references to it.
 */
#include "Installer/UI/KTErrorPresentationController.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "Installer/UI/AFXAlertButtons.h"
#include "Installer/UI/KTErrorSuppressionCompletion.h"
#include "Platform/Dispatch/RunLoop.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

namespace {

// The alert styles errors name by number: warning, informational, critical.
QMessageBox::Icon iconOfAlertStyle(std::uint64_t style) {
    // Style 1 gives Information and 2 gives Critical; 0 and any other number fall back to Warning.
    switch (style) {
        case 1: return QMessageBox::Information;
        case 2: return QMessageBox::Critical;
        default: return QMessageBox::Warning;
    }
}

// An image given as its bytes or as the path of an image file.
QPixmap pixmapOfValue(const pf::Value& value) {
    // Stays null when the value is neither data nor a string, or when the bytes or file fail to
    // load; the caller tests isNull.
    QPixmap pixmap;
    if (const pf::Data* data = value.data()) {
        pixmap.loadFromData(reinterpret_cast<const uchar*>(data->bytes()), static_cast<uint>(data->size()));
    } else if (const std::string* path = value.string()) {
        pixmap.load(QString::fromStdString(*path));
    }
    return pixmap;
}

}  // namespace

std::shared_ptr<KTErrorPresentationController> KTErrorPresentationController::make() {
    return std::shared_ptr<KTErrorPresentationController>(new KTErrorPresentationController());
}

void KTErrorPresentationController::addValidator(Validator validator, std::string errorDomain) {
    std::lock_guard lock(mutex_);
    validatorInfos_.push_back({std::move(validator), std::move(errorDomain)});
}

std::vector<KTErrorPresentationController::Validator> KTErrorPresentationController::validatorsForDomain(
    const std::string& domain) const {
    // Copies the matching validators under the lock, so none of them runs while the lock is held.
    std::lock_guard lock(mutex_);
    std::vector<Validator> validators;
    for (const ValidatorInfo& info : validatorInfos_) {
        if (info.errorDomain == domain && info.validator) validators.push_back(info.validator);
    }
    return validators;
}

void KTErrorPresentationController::presentError(const pf::Ref<pf::Error>& error, QWidget* window) {
    if (!error) return;
    pf::Ref<pf::Error> current = error;
    // Validators run in registration order, each on the previous result; a null result means the
    // error was handled and no alert shows.
    for (const Validator& validator : validatorsForDomain(error->domain())) {
        current = validator(current);
        if (!current) return;
    }
    // The weak reference makes a controller destroyed before the UI turn show nothing; hadWindow
    // separates a window that closed meanwhile from no window at all.
    KTInteractWithUI([weak = weak_from_this(), current, target = QPointer<QWidget>(window), hadWindow = window != nullptr] {
        if (const auto self = weak.lock()) self->showAlert(current, target, hadWindow);
    });
}

QMessageBox* KTErrorPresentationController::alertForError(const pf::Ref<pf::Error>& error, QWidget* parent) {
    auto* alert = new QMessageBox(parent);
    const pf::Dictionary& userInfo = error->userInfo();
    alert->setText(QString::fromStdString(error->localizedDescription()));
    if (const auto suggestion = error->localizedRecoverySuggestion()) {
        alert->setInformativeText(QString::fromStdString(*suggestion));
    }
    // Warning is the default; a style number overrides it, and a loadable custom image overrides
    // both.
    alert->setIcon(QMessageBox::Warning);
    if (const pf::Number* style = userInfo[KTErrorAlertStyleKey].number()) alert->setIcon(iconOfAlertStyle(style->uint64Value()));
    if (const QPixmap icon = pixmapOfValue(userInfo[KTErrorAlertIconKey]); !icon.isNull()) alert->setIconPixmap(icon);

    const pf::Array options = error->localizedRecoveryOptions();
    // Buttons follow the order of the recovery options, so the first option maps to
    // AFXAlertFirstButtonReturn.
    for (const pf::Value& option : options) AFXAddAlertButton(alert, QString::fromStdString(std::string(option.stringView())));
    // An error with no options still gets a single OK button to close it.
    if (alert->buttons().isEmpty()) AFXAddAlertButton(alert, QApplication::translate("QPlatformTheme", "OK"));

    if (const pf::Dictionary* suppression = userInfo[KTErrorSuppressionButtonInfoKey].dictionary();
        suppression && (*suppression)[KTErrorSuppressionButtonInfoShouldShowKey].boolValue()) {
        auto* checkBox = new QCheckBox(alert);
        const pf::Value& title = (*suppression)[KTErrorSuppressionButtonInfoTitleKey];
        checkBox->setText(title.string() ? QString::fromStdString(*title.string())
                                         : QApplication::translate("QMessageBox", "Do not show this message again"));
        if (const pf::Number* state = (*suppression)[KTErrorSuppressionButtonInfoInitialStateKey].number()) {
            checkBox->setChecked(state->int64Value() != 0);
        }
        alert->setCheckBox(checkBox);
    }
    if (const std::string* identifier = userInfo[KTErrorAccessibilityIdentifierKey].string()) {
        AFXSetAccessibilityIdentifier(alert, QString::fromStdString(*identifier));
    }
    if (userInfo[KTErrorDestructiveOptionsKey].boolValue()) {
        // Return must not choose a destructive first option by accident.
        for (QAbstractButton* button : alert->buttons()) {
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                push->setDefault(false);
                push->setAutoDefault(false);
            }
        }
    }
    return alert;
}

void KTErrorPresentationController::showAlert(const pf::Ref<pf::Error>& error, QPointer<QWidget> window, bool hadWindow) {
    // A window that closed meanwhile leaves the alert to stand on its own.
    QWidget* parent = hadWindow ? window.data() : nullptr;
    QMessageBox* alert = alertForError(error, parent);
    // The alert deletes itself once closed, so nothing else has to free it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal over a live parent; application-modal when the alert stands alone.
    alert->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    presentedAlert_ = alert;

    if (!error->userInfo()[KTErrorSuppressActivationKey].boolValue()) {
        // Brings the parent's top-level window forward, or the alert itself when it has no parent.
        QWidget* front = parent ? parent->window() : alert;
        front->raise();
        front->activateWindow();
    }

    const pf::Ref<KTErrorRecoveryAttemptInfo> info = kt_recoveryAttemptInfo(error);
    if (info) {
        // Recovery became unnecessary while the alert shows: close it as if with the first
        // button; the cancelled attempt acts on no option.
        info->startRecoveryOfError(error, [guarded = QPointer<QMessageBox>(alert)](const pf::Ref<KTErrorRecoveryAttemptInfo>&) {
            auto close = [guarded] {
                if (guarded) guarded->done(AFXAlertFirstButtonReturn);
            };
            // Recovery may end on another thread, so the close is then posted to the UI thread;
            // the QPointer skips an alert that is already gone.
            if (pf::RunLoop::isMainThread()) close();
            else KTInteractWithUI(close);
        });
    }

    QObject::connect(alert, &QDialog::finished, alert,
                     [weak = weak_from_this(), error, info, alert, window, hadWindow](int) {
        const int clicked = AFXAlertResponseOfButton(alert->clickedButton());
        // A close without a clicked button, as by done(), counts as the first button.
        const int response = clicked ? clicked : AFXAlertFirstButtonReturn;
        if (const QCheckBox* checkBox = alert->checkBox()) {
            const pf::Dictionary* suppression = error->userInfo()[KTErrorSuppressionButtonInfoKey].dictionary();
            // The suppression completion gets 1 when the box was checked and 0 otherwise,
            // whichever way the alert closed.
            if (const auto completion = suppression ? (*suppression)[KTErrorSuppressionButtonInfoCompletionKey]
                                                          .objectAs<KTErrorSuppressionCompletion>()
                                                    : nullptr) {
                (*completion)(checkBox->isChecked() ? 1 : 0);
            }
        }
        if (!info || info->isCancelled()) return;
        // The option index is the response minus the first button's value, so the second button
        // gives 1. A returned error starts another alert, under the same window if it still
        // exists.
        const pf::Ref<pf::Error> next = info->finishRecoveryOfError(error, response - AFXAlertFirstButtonReturn);
        if (!next) return;
        if (const auto self = weak.lock()) self->presentError(next, hadWindow ? window.data() : nullptr);
    });
    // show() rather than open(): open() would make an alert without a window window-modal,
    // which blocks nothing.
    alert->show();
    // Clearing the default flags before show() is not enough for destructive options, so they are
    // cleared again here.
    if (error->userInfo()[KTErrorDestructiveOptionsKey].boolValue()) {
        // The button box makes its first accepting button the default when it shows.
        for (QAbstractButton* button : alert->buttons()) {
            if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(false);
        }
    }
}
