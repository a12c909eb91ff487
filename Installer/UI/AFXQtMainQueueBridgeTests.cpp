/*
 * Checks that the main-queue bridge runs platform main-queue work on Qt's GUI thread in three
 * cases: in posting order across many batches, while a modal dialog runs its own event loop, and
 * when the work is delayed. Each test creates a fresh bridge, spins a QEventLoop under a
 * one-minute guard, and runs leftover main-run-loop work afterwards.
 */
#include "Installer/UI/AFXQtMainQueueBridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/RunLoop.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

namespace {

// True only where Qt's thread and the platform's main thread agree.
bool onGUIThread() { return QThread::currentThread() == qApp->thread() && pf::RunLoop::isMainThread(); }

class AFXQtMainQueueBridgeTest : public testing::Test {
protected:
    void SetUp() override { bridge_ = std::make_unique<AFXQtMainQueueBridge>(); }
    void TearDown() override {
        bridge_.reset();
        // Runs what is already due on the main run loop, so a late item cannot touch the next
        // test's locals.
        pf::RunLoop::main().runUntil(pf::dispatchTimeNow());  // nothing left for the next test
    }
    // Runs Qt's event loop until `quit` is called, at most a minute (a hang fails the test).
    bool runEventLoop(QEventLoop& loop) {
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        // On a hang, the guard flags a timeout and exits the loop with 1, so the test fails
        // instead of blocking.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            loop.exit(1);
        });
        guard.start(60'000);
        loop.exec();
        return !timedOut;
    }

    std::unique_ptr<AFXQtMainQueueBridge> bridge_;
};

TEST_F(AFXQtMainQueueBridgeTest, WorkPostedFromAnotherThreadRunsOnTheGUIThreadInOrder) {
    // More items than one drain takes, so the bridge must come back for the rest.
    constexpr int kItems = 1000;
    // Only touched on the GUI thread, so it needs no lock; offThread is atomic because it counts
    // items run anywhere else.
    std::vector<int> order;
    std::atomic<int> offThread{0};
    QEventLoop loop;
    std::thread poster([&] {
        for (int i = 0; i < kItems; ++i) {
            KTInteractWithUI([&, i] {
                if (!onGUIThread()) ++offThread;
                order.push_back(i);
            });
        }
        // Posted after all the items, so it quits only once they have run.
        KTInteractWithUI([&] { loop.quit(); });
    });
    const bool finished = runEventLoop(loop);
    poster.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(offThread.load(), 0);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(AFXQtMainQueueBridgeTest, WorkPostedWhileAModalDialogRunsStillRuns) {
    // The dialog is opened by a Qt event, and by a main-queue item (its loop then runs
    // inside a drain of the main queue).
    for (const bool openedByMainQueueItem : {false, true}) {
        SCOPED_TRACE(openedByMainQueueItem ? "opened by a main-queue item" : "opened by a Qt event");
        bool ranInsideDialog = false;
        bool ranOnGUIThread = false;
        int dialogResult = -1;
        QEventLoop loop;
        std::thread poster;
        auto openDialog = [&] {
            QMessageBox box(QMessageBox::Information, "Modal", "Waits for the main queue");
            // The QPointer lets the queued item see that the guard timer already closed the
            // dialog, instead of touching a destroyed one.
            QPointer<QMessageBox> guardedBox(&box);
            // Closes the dialog after a minute if the main queue froze meanwhile.
            QTimer::singleShot(60'000, &box, [&box] { box.done(QMessageBox::Cancel); });
            // Queued on the dialog, this fires only once exec() runs, so the work is posted while
            // the modal loop is active.
            QTimer::singleShot(0, &box, [&] {
                poster = std::thread([&, guardedBox] {
                    KTInteractWithUI([&, guardedBox] {
                        ranOnGUIThread = onGUIThread();
                        ranInsideDialog = guardedBox && guardedBox->isVisible();
                        if (guardedBox) guardedBox->done(QMessageBox::Ok);
                    });
                });
            });
            dialogResult = box.exec();
            loop.quit();
        };
        if (openedByMainQueueItem) {
            // Here the dialog's exec() runs inside a main-queue drain, which is the nested case.
            KTInteractWithUI(openDialog);
        } else {
            QTimer::singleShot(0, openDialog);
        }
        ASSERT_TRUE(runEventLoop(loop));
        if (poster.joinable()) poster.join();
        EXPECT_TRUE(ranInsideDialog);
        EXPECT_TRUE(ranOnGUIThread);
        // Ok comes only from the main-queue item; Cancel would mean the guard closed the dialog.
        EXPECT_EQ(dialogResult, QMessageBox::Ok);
    }
}

TEST_F(AFXQtMainQueueBridgeTest, DelayedMainQueueWorkRunsOnTheGUIThread) {
    bool ran = false;
    bool ranOnGUIThread = false;
    QEventLoop loop;
    // Delayed work must still wake the bridge when it falls due.
    pf::DispatchQueue::main()->asyncAfter(pf::dispatchTimeAfter(std::chrono::milliseconds(50)), [&] {
        ran = true;
        ranOnGUIThread = onGUIThread();
        loop.quit();
    });
    ASSERT_TRUE(runEventLoop(loop));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranOnGUIThread);
}

}  // namespace
