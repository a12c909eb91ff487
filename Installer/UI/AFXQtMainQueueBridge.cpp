#include "Installer/UI/AFXQtMainQueueBridge.h"

#include <QCoreApplication>
#include <QThread>

#include "Platform/Dispatch/RunLoop.h"
#include "Platform/Foundation/Assert.h"

AFXQtMainQueueBridge::AFXQtMainQueueBridge(QObject* parent)
    : QObject(parent), notifier_(pf::RunLoop::main().wakeUpFileDescriptor(), QSocketNotifier::Read) {
    if (!pf::RunLoop::isMainThread() || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        PF_FATAL("The main queue bridge belongs on the main thread, which must run the QApplication");
    }
    connect(&notifier_, &QSocketNotifier::activated, this, &AFXQtMainQueueBridge::drain);
    notifier_.setEnabled(true);
    // Work posted before the bridge existed has already made the descriptor readable, so
    // the first turn of the event loop runs it.
}

AFXQtMainQueueBridge::~AFXQtMainQueueBridge() { notifier_.setEnabled(false); }

void AFXQtMainQueueBridge::drain() {
    // The descriptor is level-triggered and stays readable while work remains, so a
    // bounded batch per activation keeps the event loop responsive.
    pf::RunLoop::main().drainMainQueue();
}
