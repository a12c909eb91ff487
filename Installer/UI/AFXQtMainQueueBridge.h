#pragma once

#include <QObject>
#include <QSocketNotifier>

// Drains the platform's main queue from Qt's event loop: the main run loop's wake-up
// descriptor sits on a QSocketNotifier, and each time it becomes readable a bounded batch
// of main-queue work runs. So KTInteractWithUI blocks and every other main-queue item run
// on the GUI thread, in their order, also while a modal dialog runs its own event loop:
// an item that opens a dialog with exec() does not stop the queue, the items posted
// meanwhile run from inside that dialog's loop (a nested drain).
//
// Make one, on the main thread, after the QApplication and before the event loop runs;
// it stops draining when destroyed.
//
// Thread rule: main thread only (the process's first thread, which must be Qt's GUI thread).
class AFXQtMainQueueBridge : public QObject {
    Q_OBJECT

public:
    explicit AFXQtMainQueueBridge(QObject* parent = nullptr);
    ~AFXQtMainQueueBridge() override;

private:
    void drain();

    QSocketNotifier notifier_;
};
