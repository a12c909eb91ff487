#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "Installer/UI/Onboarding/AFXAnimatable.h"

#include <QAbstractAnimation>
class QLabel;

// The picture at the top of an onboarding screen. This base shows and hides at once; the
// three screens' panes (made by the class operations) animate snapshots of their parts.
// A pane's own layout is by frames (its parts are animated by frame); its size is fixed.
//
// Thread rule: main thread only.
class AFXTopPaneView : public QWidget, public AFXAnimatable {
    Q_OBJECT

public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 240;

    explicit AFXTopPaneView(QWidget* parent = nullptr);
    ~AFXTopPaneView() override;

    static AFXTopPaneView* firstScreenTopPaneView();
    static AFXTopPaneView* secondScreenTopPaneView();
    static AFXTopPaneView* thirdScreenTopPaneView();

    QLabel* iconView() const { return iconView_; }

    void showAnimated(bool animated, std::function<void()> completion) override;
    void hideAnimated(bool animated, std::function<void()> completion) override;

    // The show or hide animation that runs now, if any (its steps are named after what they
    // move: "iconShow", "partsHide", "delay"…).
    QAbstractAnimation* runningAnimation() const { return running_; }
    // Brings a running animation to its end at once (its completion runs).
    void finishRunningAnimation();

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    // Places the parts for the current size.
    virtual void layoutSubviews() {}
    void resizeEvent(QResizeEvent* event) override;

    // Runs `animation` (owned by this pane from now on) after bringing any running one to
    // its end; when it ends, `finish` runs once.
    void runAnimation(QAbstractAnimation* animation, std::function<void()> finish);
    // Shows `image` in `view`, drawn at the view's size.
    static void setImageNamed(QLabel* view, const QString& name);

private:
    QLabel* iconView_;
    QPointer<QAbstractAnimation> running_;
};
