/*
 * Tests KTErrorPresentationController against real Qt alerts. Each test either builds an alert
 * directly with alertForError and inspects it, or calls presentError and then runs the event loop
 * until a visible alert appears. It then clicks buttons and waits again until the recovery or
 * suppression callbacks have run, since those arrive later on the main queue. The fixture owns the
 * main-queue bridge, a fresh controller and a parent window. TearDown closes every message box
 * still open, so no test's alert is still showing when the next test runs.
 */
#include "Installer/UI/KTErrorPresentationController.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <optional>
#include <thread>
#include <vector>

#include "Installer/UI/AFXQtMainQueueBridge.h"
#include "Installer/UI/KTErrorSuppressionCompletion.h"
#include "Installer/UI/Tests/AFXQtTestSupport.h"
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

namespace {

using afx::test::clickAlertButton;
using afx::test::runUntil;
using afx::test::visibleAlert;

class KTErrorPresentationControllerTest : public testing::Test {
protected:
    // Closes each top-level QMessageBox, including one a failed assertion left open, then settles
    // the event loop before the next test starts.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
        }
        afx::test::settle();
    }
    // Spins the event loop until visibleAlert finds an alert (with `identifier`, when one is
    // given) or 30 seconds pass. On a timeout `alert` keeps visibleAlert's last null answer, so
    // callers must ASSERT_TRUE the result.
    QMessageBox* waitForAlert(const QString& identifier = {}) {
        QMessageBox* alert = nullptr;
        runUntil([&] { return (alert = visibleAlert(identifier)) != nullptr; }, std::chrono::seconds(30));
        return alert;
    }
    // An error of domain "test", code 7, whose recovery appends the chosen option index to *chosen
    // and returns `next` (presented after it, or nothing when null); `chosen` must outlive the
    // recovery.
    pf::Ref<pf::Error> recoverable(std::vector<long>* chosen, pf::Array options, pf::Dictionary userInfo = {},
                                   pf::Ref<pf::Error> next = nullptr) {
        return kt_errorWithRecoveryOptions("test", 7, "What happened", "What to do", std::move(options),
                                           std::move(userInfo), [chosen, next](const pf::Ref<pf::Error>&, long index) {
                                               chosen->push_back(index);
                                               return next;
                                           });
    }

    // Declared first, so it is constructed before the controller and window and destroyed after
    // them.
    AFXQtMainQueueBridge bridge_;
    std::shared_ptr<KTErrorPresentationController> controller_ = KTErrorPresentationController::make();
    QWidget window_;
};

// alertForError alone, with nothing shown: options become buttons answering 1000, 1001, … in
// order, and with no options there is one "OK" button at 1000, which is the default in both cases.
TEST_F(KTErrorPresentationControllerTest, TheAlertShowsTheTextsAndOneButtonPerOptionInOrder) {
    const struct {
        pf::Array options;
        QStringList titles;
    } cases[] = {
        {pf::Array{"One", "Two", "Three"}, {"One", "Two", "Three"}},
        {pf::Array{}, {"OK"}},  // no options: a single default button
    };
    for (const auto& item : cases) {
        const pf::Ref<pf::Error> error = pf::Error::make(
            "test", 1,
            pf::Dictionary{{pf::ErrorKey::LocalizedDescription, "Description"},
                           {pf::ErrorKey::LocalizedRecoverySuggestion, "Suggestion"},
                           {pf::ErrorKey::LocalizedRecoveryOptions, item.options},
                           {KTErrorAlertStyleKey, 2u},
                           {KTErrorAccessibilityIdentifierKey, "error.server-error"}});
        // alertForError hands back an unowned box, so the unique_ptr deletes it at the end of each
        // case.
        std::unique_ptr<QMessageBox> alert(KTErrorPresentationController::alertForError(error));
        EXPECT_EQ(alert->text(), "Description");
        EXPECT_EQ(alert->informativeText(), "Suggestion");
        // The test expects alert style 2 to give the Critical icon, and the accessibility
        // identifier to set both objectName and accessibleName.
        EXPECT_EQ(alert->icon(), QMessageBox::Critical);
        EXPECT_EQ(alert->objectName(), "error.server-error");
        EXPECT_EQ(alert->accessibleName(), "error.server-error");
        // For the first case this checks 1000 "One", 1001 "Two" and 1002 "Three"; for the second,
        // only 1000 "OK".
        for (int i = 0; i < item.titles.size(); ++i) {
            QPushButton* button = AFXAlertButtonWithResponse(alert.get(), 1000 + i);
            ASSERT_TRUE(button) << i;
            EXPECT_EQ(button->text(), item.titles[i]);
        }
        EXPECT_EQ(alert->buttons().size(), item.titles.size());
        EXPECT_EQ(alert->defaultButton(), AFXAlertButtonWithResponse(alert.get(), 1000));
    }
}

// With destructive options there is no default button, so Return cannot pick "Delete". The
// suppression check box takes its title and initial state (1, checked) from its info dictionary
// and reports its final state when the alert closes.
TEST_F(KTErrorPresentationControllerTest, UserInfoKeysShapeTheAlert) {
    // The sentinel -1 is neither check-box state (0 or 1), so the wait below can tell whether the
    // completion has run.
    long suppressionState = -1;
    const pf::Ref<pf::Error> error = pf::Error::make(
        "test", 1,
        pf::Dictionary{{pf::ErrorKey::LocalizedRecoveryOptions, pf::Array{"Delete", "Keep"}},
                       {KTErrorDestructiveOptionsKey, true},
                       {KTErrorSuppressionButtonInfoKey,
                        pf::Dictionary{{KTErrorSuppressionButtonInfoShouldShowKey, true},
                                       {KTErrorSuppressionButtonInfoTitleKey, "Never again"},
                                       {KTErrorSuppressionButtonInfoInitialStateKey, 1},
                                       {KTErrorSuppressionButtonInfoCompletionKey,
                                        KTErrorSuppressionCompletion::make([&](long state) { suppressionState = state; })}}}});
    controller_->presentError(error, &window_);
    QMessageBox* alert = waitForAlert();
    ASSERT_TRUE(alert);
    // Given a window, the alert is window-modal and parented to that window.
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->parentWidget(), &window_);
    for (QAbstractButton* button : alert->buttons()) {  // Return must not delete
        EXPECT_FALSE(qobject_cast<QPushButton*>(button)->isDefault()) << button->text().toStdString();
    }
    ASSERT_TRUE(alert->checkBox());
    EXPECT_EQ(alert->checkBox()->text(), "Never again");
    EXPECT_TRUE(alert->checkBox()->isChecked());
    alert->checkBox()->setChecked(false);
    // 1001 is the second option, "Keep"; the check box was just cleared, so the completion should
    // report 0.
    ASSERT_TRUE(clickAlertButton(alert, 1001));
    // The completion runs on the main queue after the alert closes, so the test waits for it
    // instead of checking at once.
    ASSERT_TRUE(runUntil([&] { return suppressionState != -1; }, std::chrono::seconds(30)));
    EXPECT_EQ(suppressionState, 0);
}

// Recovery chaining: choosing "Two" finishes the first error's recovery with index 1. Its recovery
// returns `second`, which is presented on the same window. Choosing that alert's only option,
// "Again", reports index 0.
TEST_F(KTErrorPresentationControllerTest, TheChosenOptionFinishesRecoveryAndAReturnedErrorIsPresentedNext) {
    std::vector<long> chosenFirst, chosenSecond;
    const pf::Ref<pf::Error> second =
        recoverable(&chosenSecond, pf::Array{"Again"}, pf::Dictionary{{KTErrorAccessibilityIdentifierKey, "second"}});
    const pf::Ref<pf::Error> first = recoverable(&chosenFirst, pf::Array{"One", "Two", "Three"},
                                                 pf::Dictionary{{KTErrorAccessibilityIdentifierKey, "first"}}, second);
    // From another thread: presenting moves to the main queue.
    std::thread([&] { controller_->presentError(first, &window_); }).join();
    // The two alerts are told apart by their accessibility identifiers, "first" and "second".
    QMessageBox* alert = waitForAlert("first");
    ASSERT_TRUE(alert);
    // While the alert is open the presentation counts as launched; once an option is chosen it
    // does not (checked below).
    EXPECT_TRUE(kt_isPresentationLaunched(first));
    ASSERT_TRUE(clickAlertButton(alert, 1001));
    QMessageBox* next = waitForAlert("second");
    ASSERT_TRUE(next);
    EXPECT_EQ(chosenFirst, std::vector<long>{1});
    EXPECT_FALSE(kt_isPresentationLaunched(first));
    EXPECT_EQ(next->parentWidget(), &window_);  // on the same window
    ASSERT_TRUE(clickAlertButton(next, 1000));
    ASSERT_TRUE(runUntil([&] { return !chosenSecond.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(chosenSecond, std::vector<long>{0});
}

// kt_noNeedForRecovery closes the open alert without acting on any option. The completion block
// receives false, no index is recorded, and the presentation is marked cancelled.
TEST_F(KTErrorPresentationControllerTest, RecoveryDeclaredUnnecessaryClosesTheAlertWithoutActing) {
    std::vector<long> chosen;
    std::optional<bool> completed;
    const pf::Ref<pf::Error> error = recoverable(&chosen, pf::Array{"One", "Two"});
    kt_notifyRecoveryCompletionWithBlock(error, [&](bool notCancelled) { completed = notCancelled; });
    // Without a window the alert is application-modal.
    controller_->presentError(error, nullptr);
    QMessageBox* alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    kt_noNeedForRecovery(error);
    // Both conditions are needed, because the alert closes and the completion block runs as
    // separate steps.
    ASSERT_TRUE(runUntil([&] { return !visibleAlert() && completed.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(*completed);
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(kt_isPresentationCancelled(error));
}

// Traced: code 1 makes the first validator answer null, so it is suppressed before the second one
// runs. Code 5 is replaced by code 2 "Replaced", which the second validator passes on. A null
// error reaches no validator. The "other" validator never runs, so exactly one alert appears.
TEST_F(KTErrorPresentationControllerTest, ValidatorsOfTheDomainReplaceOrSuppressTheError) {
    std::vector<std::string> calls;
    controller_->addValidator(
        [&](const pf::Ref<pf::Error>& error) {
            calls.push_back("first " + std::to_string(error->code()));
            // Null suppresses code 1; any other code is replaced by a new error of code 2.
            return error->code() == 1 ? nullptr : pf::Error::make("test", 2, std::string("Replaced"));
        },
        "test");
    controller_->addValidator(
        [&](const pf::Ref<pf::Error>& error) {
            calls.push_back("second " + std::to_string(error->code()));
            return error;
        },
        "test");
    // Registered for another domain, so any call to it fails the test.
    controller_->addValidator([&](const pf::Ref<pf::Error>&) -> pf::Ref<pf::Error> { ADD_FAILURE(); return nullptr; },
                              "other");

    controller_->presentError(pf::Error::make("test", 1, std::string("Suppressed")), &window_);
    controller_->presentError(pf::Error::make("test", 5, std::string("Original")), &window_);
    controller_->presentError(nullptr, &window_);
    QMessageBox* alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Replaced");
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 5", "second 2"}));
    // Settles first so that an alert queued by a later presentError would have shown before the
    // count.
    afx::test::settle();
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) shown += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
    EXPECT_EQ(shown, 1);
}

}  // namespace
