// afx-installer-screenshots <output folder> <installer resources folder> <desktop client archive>
//
// Renders the installer's window in each state to PNG files, for people to look at: the
// first screen, the slideshow's other pages, downloading, the incomplete-installation
// alert, the error alert, the end of this build's run, installing and ready. The run is
// real (the development store in-process on loopback, serving the desktop client archive,
// with its faults to hold or fail the download); the states this build's manager does not
// reach (installing the vendor app, ready) are given to the window directly.
// Everything it writes, apart from the pictures, lives in a temporary folder removed at the
// end. Run it with QT_QPA_PLATFORM=offscreen.
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Installer/UI/AFXAlertButtons.h"
#include "Installer/UI/AFXInstallationWindowController.h"
#include "Installer/UI/AFXQtMainQueueBridge.h"
#include "Installer/UI/Onboarding/AFXInstallerResources.h"
#include "Installer/UI/Onboarding/AFXPaginationView.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Dispatch/RunLoop.h"
#include "StoreServer/StoreServer.h"

namespace {

namespace fs = std::filesystem;
using Controller = AFXInstallationWindowController;

constexpr const char* kArchivePath = "/com.quorix.DesktopClient/Quorix.zip";

bool runUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void runFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    runUntil([&] { return std::chrono::steady_clock::now() >= deadline; });
}

QMessageBox* visibleAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    }
    return nullptr;
}

// A folder for everything the run writes (home, XDG folders, the machine-wide root).
class Sandbox {
public:
    Sandbox() {
        std::string pattern = fs::temp_directory_path().string() + "/qx-screenshots-XXXXXX";
        root_ = mkdtemp(pattern.data());
        for (const auto& [variable, folder] :
             {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"}, {"XDG_DATA_HOME", "home/.local/share"},
              {"XDG_CACHE_HOME", "home/.cache"}, {"XDG_STATE_HOME", "home/.local/state"}, {"XDG_RUNTIME_DIR", "run"},
              {"QUORIX_SYSTEM_ROOT", "root"}, {"QUORIX_RUNTIME_DIR", "run/quorix"}}) {
            fs::create_directories(root_ + "/" + folder);
            setenv(variable, (root_ + "/" + folder).c_str(), 1);
        }
        fs::permissions(root_ + "/run", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

private:
    std::string root_;
};

class Photographer {
public:
    explicit Photographer(std::string folder) : folder_(std::move(folder)) {}

    // The window as it looks; an alert on it is drawn where its sheet shows, at the top.
    // A picture that should show an alert fails without one.
    bool shoot(const std::string& name, QWidget* window, bool withAlert = false) {
        QPixmap picture = window->grab();
        if (withAlert && !visibleAlert()) {
            std::fprintf(stderr, "%s: the alert did not show\n", name.c_str());
            ok_ = false;
            return false;
        }
        if (QMessageBox* alert = visibleAlert()) {
            const QPixmap sheet = alert->grab();
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
            painter.drawPixmap((picture.width() - sheet.width()) / 2, 0, sheet);
        }
        const std::string file = folder_ + "/" + name + ".png";
        const bool saved = picture.save(QString::fromStdString(file), "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
        ok_ = ok_ && saved;
        return saved;
    }
    bool ok() const { return ok_; }

private:
    std::string folder_;
    bool ok_ = true;
};

void stop(Controller& controller) {
    if (!controller.installationManager()) return;
    pf::DispatchSemaphore stopped;
    controller.installationManager()->stopInstallationWithCallback([stopped] { stopped.signal(); });
    stopped.wait(pf::dispatchTimeAfter(std::chrono::seconds(60)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output folder> <installer resources folder> <desktop client archive>\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    fs::create_directories(output);
    Sandbox sandbox;
    const std::string storeRoot = sandbox.path("store-root");
    fs::create_directories(storeRoot + "/com.quorix.DesktopClient");
    fs::copy_file(argv[3], storeRoot + kArchivePath);

    QApplication application(argc, argv);
    AFXQtMainQueueBridge bridge;
    AFXInstallerResources::setBundle(pf::Bundle::bundleWithPath(argv[2]));

    store::StoreServerOptions options;
    options.rootDirectory = storeRoot;
    options.dataDirectory = sandbox.path("store-data");
    pf::Ref<pf::Error> error;
    const auto server = store::StoreServer::start(options, &error);
    if (!server) {
        std::fprintf(stderr, "the development store did not start: %s\n", error ? error->description().c_str() : "");
        return 1;
    }
    setenv("QUORIX_DOWNLOAD_HOST", server->baseURL().c_str(), 1);
    setenv("QUORIX_CA_FILE", server->caFile().c_str(), 1);

    Photographer photographer(output);
    auto now = std::chrono::system_clock::now();
    Controller::Options controllerOptions;
    controllerOptions.terminate = [] {};
    controllerOptions.slideshowClock = [&now] { return now; };
    auto settled = [](Controller& controller) {
        runUntil([&] { return controller.paginationView()->isPaginationEnabled(); });
        runFor(std::chrono::milliseconds(1500));  // the top panes' pictures settle
    };

    {
        // A download that halts at two fifths: the slideshow, then the question when quitting.
        const auto halt = static_cast<std::uint64_t>(fs::file_size(storeRoot + kArchivePath) * 2 / 5);
        server->setFault(kArchivePath, store::StoreFault::stall(halt, std::chrono::seconds(120)));
        auto controller = Controller::makeWindowController(controllerOptions);
        controller->showWindow();
        settled(*controller);
        photographer.shoot("01-first-screen", controller->window());
        runUntil([&] { return controller->installationManager()->downloadingProgress() >= 0.39; });
        runFor(std::chrono::milliseconds(100));
        photographer.shoot("02-downloading", controller->window());
        for (int page = 2; page <= 3; ++page) {
            now += Controller::kSlideshowInterval;
            controller->selectNextPageScheduler()->fireTimerForTesting();
            runUntil([&] { return controller->paginationView()->currentPageIndex() == page - 1; });
            settled(*controller);
            photographer.shoot("0" + std::to_string(page + 1) + "-slideshow-page-" + std::to_string(page), controller->window());
        }
        controller->checkCanCloseWindowWithCallback([](bool) {});
        runUntil([] { return visibleAlert() != nullptr; });
        runFor(std::chrono::milliseconds(200));
        photographer.shoot("05-incomplete-alert", controller->window(), true);
        if (QMessageBox* alert = visibleAlert()) AFXAlertButtonWithResponse(alert, AFXAlertFirstButtonReturn)->click();
        stop(*controller);
    }
    {
        // A failed download, then the retry under way.
        server->setFault(kArchivePath, store::StoreFault::answer(503));
        auto controller = Controller::makeWindowController(controllerOptions);
        controller->showWindow();
        runUntil([] { return visibleAlert() != nullptr; });
        settled(*controller);
        photographer.shoot("06-error-alert", controller->window(), true);
        server->clearFaults();
        if (QMessageBox* alert = visibleAlert()) AFXAlertButtonWithResponse(alert, AFXAlertFirstButtonReturn)->click();
        runUntil([] { return visibleAlert() == nullptr; });
        runFor(std::chrono::milliseconds(800));
        photographer.shoot("07-retrying", controller->window());
        stop(*controller);
    }
    {
        // Installing and ready: states the service phase brings, given to the window here
        // while the download waits for headers that never come.
        server->setFault(kArchivePath, store::StoreFault::stallBeforeHeaders(std::chrono::seconds(60)));
        auto controller = Controller::makeWindowController(controllerOptions);
        controller->showWindow();
        settled(*controller);
        controller->installationDidReport(AFXInstallationStateInstallingApp, 0.62);
        runFor(std::chrono::milliseconds(300));
        photographer.shoot("08-installing", controller->window());
        controller->installationDidReport(AFXInstallationStateFinished, 1.0);
        controller->installationDidFinish(nullptr);
        runFor(std::chrono::milliseconds(1500));  // the status line and the bar fade out
        photographer.shoot("09-ready", controller->window());
        stop(*controller);
        server->clearFaults();
    }
    server->stop();
    return photographer.ok() ? 0 : 1;
}
