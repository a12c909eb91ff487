#pragma once

#include <QWidget>

#include <functional>

// The installer's window: it hands its arrow keys and close requests to its controller
// and can be moved by dragging its background.
// Thread rule: main thread only.
class AFXInstallationWindow : public QWidget {
    Q_OBJECT

public:
    explicit AFXInstallationWindow(QWidget* parent = nullptr);

    // Called for each key press the window's children did not take; true when handled.
    std::function<bool(QKeyEvent* event)> keyDown;
    // Called when the window is asked to close; the window closes only when it answers true.
    std::function<bool()> windowShouldClose;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
