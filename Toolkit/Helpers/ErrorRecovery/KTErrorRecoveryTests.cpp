/*
 * Tests the error-recovery helpers through the public free functions. Each test builds errors with
 * a block that records the chosen option index, then drives an attempt the way an alert would:
 * start, then either choose an option or report that recovery is no longer needed. Completion
 * observers answer on the main queue, so the tests run the main run loop until an answer arrives.
 * The tests cover copies that get a new attempt info, overriding errors that recover through their
 * underlying error, and the assertions that stop recovery without an attempt info or after
 * cancellation.
 */
#include "Toolkit/Helpers/ErrorRecovery/KTErrorRecovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Platform/Dispatch/RunLoop.h"

namespace {

// Runs the main queue until the completion observer has answered.
std::optional<bool> awaitCompletion(const std::optional<bool>& answer) {
    // The 30-second deadline keeps a lost observer from hanging the test: the optional is returned
    // still empty, so the caller's EXPECT_EQ fails instead of blocking.
    pf::RunLoop::main().runUntil([&] { return answer.has_value(); }, pf::dispatchTimeAfter(std::chrono::seconds(30)));
    return answer;
}

// Builds an error with three options and an extra user-info entry. Its block appends each chosen
// index to `chosen` and returns `next`, which is null by default, so tests can check both which
// option was acted on and what recovery yields.
pf::Ref<pf::Error> recoverable(std::vector<long>* chosen, pf::Ref<pf::Error> next = nullptr) {
    return kt_errorWithRecoveryOptions("test", 7, "What happened", "What to do", pf::Array{"One", "Two", "Three"},
                                       pf::Dictionary{{"extra", 1}}, [chosen, next](const pf::Ref<pf::Error>&, long index) {
                                           chosen->push_back(index);
                                           return next;
                                       });
}

TEST(KTErrorRecoveryTest, ErrorsCarryTheirTextsOptionsAndAttemptInfo) {
    std::vector<long> chosen;
    const pf::Ref<pf::Error> next = pf::Error::make("test", 8);
    const pf::Ref<pf::Error> error = recoverable(&chosen, next);
    EXPECT_EQ(error->localizedDescription(), "What happened");
    EXPECT_EQ(error->localizedRecoverySuggestion(), "What to do");
    EXPECT_EQ(error->localizedRecoveryOptions(), (pf::Array{"One", "Two", "Three"}));
    EXPECT_EQ(error->userInfo()["extra"], pf::Value(1));
    const auto info = kt_recoveryAttemptInfo(error);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->launched());
    EXPECT_FALSE(info->cancelled());

    // A null cancellation block is enough here because this attempt is finished by choosing an
    // option, and it is never cancelled.
    info->startRecoveryOfError(error, nullptr);
    EXPECT_TRUE(kt_isPresentationLaunched(error));
    // The recording block returns `next`, so the result shows that the chosen index went through
    // the attempt info's block.
    EXPECT_EQ(kt_recoverWithIndexOfOption(error, 1), next);  // the second button
    EXPECT_EQ(chosen, std::vector<long>{1});
    EXPECT_FALSE(kt_isPresentationLaunched(error));

    // No recovery block is given, so this error has no attempt info, and the launched and
    // cancelled predicates both answer false.
    const pf::Ref<pf::Error> single = kt_errorWithRecoveryOption("test", 9, "d", "s", "OK", {{"k", "v"}});
    EXPECT_EQ(single->localizedRecoveryOptions(), pf::Array{"OK"});
    EXPECT_EQ(single->userInfo()["k"], pf::Value("v"));
    EXPECT_FALSE(kt_recoveryAttemptInfo(single));
    EXPECT_FALSE(kt_isPresentationLaunched(single));
    EXPECT_FALSE(kt_isPresentationCancelled(single));
}

TEST(KTErrorRecoveryTest, AddingABlockCopiesTheErrorWithANewAttemptInfo) {
    std::vector<long> first, second;
    const pf::Ref<pf::Error> error = recoverable(&first);
    // The copy gets its own attempt info with the new block, so recovering the copy must not reach
    // the original's recorder.
    const pf::Ref<pf::Error> copy = kt_errorWithRecoveryAttemptBlock(error, [&](const pf::Ref<pf::Error>&, long index) {
        second.push_back(index);
        return pf::Ref<pf::Error>();
    });
    EXPECT_EQ(copy->domain(), "test");
    EXPECT_EQ(copy->code(), 7);
    EXPECT_EQ(copy->localizedDescription(), "What happened");
    EXPECT_NE(kt_recoveryAttemptInfo(copy), kt_recoveryAttemptInfo(error));
    // Index 2 goes only to the new block: `first` stays empty and `second` becomes {2}.
    kt_recoverWithIndexOfOption(copy, 2);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<long>{2});
}

TEST(KTErrorRecoveryTest, CompletionObserversHearWhetherTheAttemptWasCancelled) {
    {  // Destroyed without ever being shown: completed, not cancelled.
        std::optional<bool> answer;
        std::vector<long> chosen;
        pf::Ref<pf::Error> error = recoverable(&chosen);
        kt_notifyRecoveryCompletionWithBlock(error, [&](bool completed) { answer = completed; });
        // The loop runs 20 ms so that an observer scheduled too early would have run and set
        // `answer`; the group is still entered while the error lives.
        pf::RunLoop::main().runUntil(pf::dispatchTimeAfter(std::chrono::milliseconds(20)));
        EXPECT_FALSE(answer.has_value());  // still pending while the error lives
        // Releasing the last reference destroys the attempt info, which leaves the group. The
        // attempt was never launched and so never cancelled, so the observer hears true.
        error.reset();
        EXPECT_EQ(awaitCompletion(answer), true);
    }
    {  // No need for recovery while its alert shows: the alert is closed, no option acted on.
        std::optional<bool> answer;
        std::vector<long> chosen;
        const pf::Ref<pf::Error> error = recoverable(&chosen);
        int closed = 0;
        // The cancellation block stands in for closing an alert: it counts calls and checks that
        // it receives this error's own attempt info.
        kt_recoveryAttemptInfo(error)->startRecoveryOfError(error, [&](const pf::Ref<KTErrorRecoveryAttemptInfo>& info) {
            EXPECT_EQ(info, kt_recoveryAttemptInfo(error));
            ++closed;
        });
        kt_notifyRecoveryCompletionWithBlock(error, [&](bool completed) { answer = completed; });
        // The attempt is launched, so it becomes cancelled and the cancellation block runs.
        kt_noNeedForRecovery(error);
        kt_noNeedForRecovery(error);  // the group is left once only
        EXPECT_EQ(closed, 1);
        // Cancellation clears launched: the attempt is cancelled and no longer showing.
        EXPECT_TRUE(kt_isPresentationCancelled(error));
        EXPECT_FALSE(kt_isPresentationLaunched(error));
        // The observer hears false because the attempt ended cancelled.
        EXPECT_EQ(awaitCompletion(answer), false);
        EXPECT_TRUE(chosen.empty());
    }
    {  // No need for recovery before it was shown: completed, nothing to close.
        std::optional<bool> answer;
        std::vector<long> chosen;
        const pf::Ref<pf::Error> error = recoverable(&chosen);
        kt_notifyRecoveryCompletionWithBlock(error, [&](bool completed) { answer = completed; });
        // The attempt was never started, so nothing is cancelled and no cancellation block is
        // called; only the group is left.
        kt_noNeedForRecovery(error);
        EXPECT_FALSE(kt_isPresentationCancelled(error));
        EXPECT_EQ(awaitCompletion(answer), true);
    }
}

TEST(KTErrorRecoveryTest, AnOverridingErrorRecoversThroughTheErrorItOverrides) {
    std::vector<long> chosen;
    const pf::Ref<pf::Error> next = pf::Error::make("test", 99);
    const pf::Ref<pf::Error> inner = recoverable(&chosen, next);
    const pf::Ref<pf::Error> outer =
        kt_overrideWithError(inner, "outer", 3, "Outer text", "Outer suggestion", pf::Array{"A", "B"}, {},
                             [](const pf::Ref<pf::Error>& error, long index) {
                                 EXPECT_EQ(error->domain(), "outer");
                                 // The index block maps an option of the overriding error to one
                                 // of the underlying error: choosing 1 on `outer` becomes 2 on
                                 // `inner`.
                                 return index + 1;
                             });
    EXPECT_EQ(outer->underlyingError(), inner);
    EXPECT_EQ(outer->localizedDescription(), "Outer text");

    // Starting the outer attempt also marks the underlying error's info as launched.
    kt_recoveryAttemptInfo(outer)->startRecoveryOfError(outer, nullptr);
    EXPECT_TRUE(kt_isPresentationLaunched(inner));  // launching reaches the underlying error
    // Index 1 maps to 2 and goes to inner's recording block, which returns `next`. That result
    // comes back through `outer`.
    EXPECT_EQ(kt_recoverWithIndexOfOption(outer, 1), next);
    EXPECT_EQ(chosen, std::vector<long>{2});  // mapped through the index block
    EXPECT_FALSE(kt_isPresentationLaunched(inner));

    // When the overridden error's recovery completes, the overriding one needs none either.
    std::optional<bool> answer;
    kt_notifyRecoveryCompletionWithBlock(outer, [&](bool completed) { answer = completed; });
    // Outer was already finished and not cancelled, so it ends with true once inner reports that
    // no recovery is needed.
    kt_noNeedForRecovery(inner);
    EXPECT_EQ(awaitCompletion(answer), true);
}

TEST(KTErrorRecoveryTest, WithoutABlockFinishingRecoversTheUnderlyingError) {
    std::vector<long> chosen;
    const pf::Ref<pf::Error> inner = recoverable(&chosen);
    // The underlying error is attached only through user info, and `outer` gets no block, so
    // finishing has to fall back to `inner`.
    pf::Dictionary userInfo{{pf::ErrorKey::UnderlyingError, inner}};
    const pf::Ref<pf::Error> outer = kt_errorWithRecoveryOptions("outer", 1, "d", "s", pf::Array{"A"}, userInfo, nullptr);
    kt_recoverWithIndexOfOption(outer, 0);
    EXPECT_EQ(chosen, std::vector<long>{0});
    const pf::Ref<pf::Error> alone = kt_errorWithRecoveryOptions("alone", 1, "d", "s", pf::Array{"A"}, {}, nullptr);
    // With neither a block nor an underlying error, recovery yields null.
    EXPECT_FALSE(kt_recoverWithIndexOfOption(alone, 0));
}

TEST(KTErrorRecoveryDeathTest, RecoveryNeedsAnAttemptInfoAndAnAttemptNotCancelled) {
    // The threadsafe style runs each death test in a freshly started process, which avoids forking
    // while dispatch threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const pf::Ref<pf::Error> plain = pf::Error::make("test", 1);
    // A plain error has no attempt info, so recovering it and reporting no need both stop on the
    // attempt-info assertion.
    EXPECT_DEATH(kt_recoverWithIndexOfOption(plain, 0), "Invalid parameter not satisfying: nil != self.recoveryAttemptInfo");
    EXPECT_DEATH(kt_noNeedForRecovery(plain), "nil != self.recoveryAttemptInfo");
    std::vector<long> chosen;
    const pf::Ref<pf::Error> error = recoverable(&chosen);
    kt_recoveryAttemptInfo(error)->startRecoveryOfError(error, nullptr);
    kt_noNeedForRecovery(error);
    // Once `kt_noNeedForRecovery` has cancelled the launched attempt, choosing an option stops on
    // the not-cancelled assertion.
    EXPECT_DEATH(kt_recoverWithIndexOfOption(error, 0), "Invalid parameter not satisfying: !\\[self isCancelled\\]");
}

}  // namespace
