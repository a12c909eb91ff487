// Shows the onboarding slideshow with its page indicator, a determinate progress bar fed
// the same value ten times a second and an indeterminate one, for a while (20 s unless the
// first argument says otherwise, on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise), with the slideshow advancing on its scheduler, and prints the CPU time the
// process used meanwhile, read from /proc/self/stat, as a share of one core.
// With "--snapshots <folder>" it saves a picture of the window at each screen instead.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Installer/UI/Onboarding/AFXColorfulProgressIndicator.h"
#include "Installer/UI/Onboarding/AFXInstallerResources.h"
#include "Installer/UI/Onboarding/AFXOnboardingContentView.h"
#include "Installer/UI/Onboarding/AFXPaginationView.h"
#include "Installer/UI/Onboarding/AFXScheduler.h"

namespace {

// User plus system CPU time of this process, in seconds.
double cpuSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start after the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool snapshots = argc > 2 && std::string(argv[1]) == "--snapshots";
    const int seconds = argc > 1 && !snapshots ? std::atoi(argv[1]) : 20;
    QApplication application(argc, argv);
    if (const char* source = std::getenv("QX_TEST_SOURCE_DIR"))
        AFXInstallerResources::setBundle(
            pf::Bundle::bundleWithPath(std::string(source) + "/Installer/App"));

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* screenHolder = new QWidget(&window);
    auto* screenLayout = new QVBoxLayout(screenHolder);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    AFXOnboardingContentView* screens[] = {AFXOnboardingContentView::firstScreenContentView(),
                                           AFXOnboardingContentView::secondScreenContentView(),
                                           AFXOnboardingContentView::thirdScreenContentView()};
    for (auto* screen : screens) {
        screenLayout->addWidget(screen);
        screen->hide();
    }
    auto* pagination = new AFXPaginationView(&window);
    auto* bar = new AFXColorfulProgressIndicator(&window);
    auto* stripes = new AFXColorfulProgressIndicator(&window);
    stripes->setIndeterminate(true);
    column->addWidget(screenHolder);
    column->addWidget(pagination);
    column->addWidget(bar);
    column->addWidget(stripes);
    window.resize(700, 600);
    window.show();
    screens[0]->show();
    screens[0]->showAnimated(true, [] {});
    bar->setDoubleValue(0.4);

    if (snapshots) {
        for (int index = 0; index < 3; ++index) {
            for (auto* screen : screens)
                screen->hide();
            screens[index]->show();
            screens[index]->showAnimated(false, [] {});
            pagination->setCurrentPageIndex(index);
            stripes->setAnimationProgress(0.3 * index);
            QApplication::processEvents();
            window.grab().save(QStringLiteral("%1/screen-%2.png")
                                   .arg(QString::fromLocal8Bit(argv[2]))
                                   .arg(index + 1));
        }
        return 0;
    }

    int current = 0;
    int advances = 0;
    auto advance = [&] {
        const int next = (current + 1) % 3;
        AFXOnboardingContentView* leaving = screens[current];
        AFXOnboardingContentView* coming = screens[next];
        leaving->hideAnimated(true, [leaving, coming] {
            leaving->hide();
            coming->show();
            coming->showAnimated(true, [] {});
        });
        pagination->selectNextPageWithUserAction(false) ||
            (pagination->setCurrentPageIndex(0), true);
        current = next;
        ++advances;
    };
    auto scheduler = AFXScheduler::make(
        std::chrono::seconds(10), std::chrono::seconds(10), nullptr, [&application, &advance] {
            QMetaObject::invokeMethod(&application, advance, Qt::QueuedConnection);
        });

    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, bar, [bar] { bar->setDoubleValue(0.4); });
    feeder.start(100);

    // Start-up (first layout, pictures) is not idling: measure from one second in.
    double cpuAtStart = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1000, [&] {
        cpuAtStart = cpuSeconds();
        wall.start();
        QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    });
    application.exec();
    scheduler->updateEnabled(false);
    const double cpu = cpuSeconds() - cpuAtStart;
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf(
        "idle: %.2f s CPU over %.1f s = %.1f%% of one core (slideshow advanced %d times, %d bar "
        "layouts)\n",
        cpu, elapsed, 100.0 * cpu / elapsed, advances, bar->layoutCount());
    return 0;
}
