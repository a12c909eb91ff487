/*
 * Provides the base top pane, a fixed 560 by 240 widget with a centred icon label, plus factories
 * for the three screens' panes. Its own show and hide ignore the animated flag, but they first
 * bring any running animation to its end. Subclasses start their animations through runAnimation,
 * which tracks one animation at a time in a guarded pointer that empties itself when the animation
 * is deleted.
 */
#include "Installer/UI/Onboarding/AFXTopPaneView.h"

#include <QAbstractAnimation>
#include <QLabel>

#include <utility>

#include "Installer/UI/Onboarding/AFXAnimationSupport.h"
#include "Installer/UI/Onboarding/AFXFirstScreenTopPaneView.h"
#include "Installer/UI/Onboarding/AFXInstallerResources.h"
#include "Installer/UI/Onboarding/AFXSecondScreenTopPaneView.h"
#include "Installer/UI/Onboarding/AFXThirdScreenTopPaneView.h"

AFXTopPaneView::AFXTopPaneView(QWidget* parent) : QWidget(parent), iconView_(new QLabel(this)) {
    iconView_->setObjectName(QStringLiteral("iconView"));
    iconView_->setAlignment(Qt::AlignCenter);
    setFixedSize(kWidth, kHeight);
}

AFXTopPaneView::~AFXTopPaneView() = default;

// Each factory returns a new pane with no parent, so the caller takes ownership.
AFXTopPaneView* AFXTopPaneView::firstScreenTopPaneView() {
    return new AFXFirstScreenTopPaneView();
}

AFXTopPaneView* AFXTopPaneView::secondScreenTopPaneView() {
    return new AFXSecondScreenTopPaneView();
}

AFXTopPaneView* AFXTopPaneView::thirdScreenTopPaneView() {
    return new AFXThirdScreenTopPaneView();
}

void AFXTopPaneView::showAnimated(bool, std::function<void()> completion) {
    finishRunningAnimation();
    setVisible(true);
    if (completion)
        completion();
}

void AFXTopPaneView::hideAnimated(bool, std::function<void()> completion) {
    finishRunningAnimation();
    setVisible(false);
    if (completion)
        completion();
}

void AFXTopPaneView::finishRunningAnimation() {
    if (!running_)
        return;
    QAbstractAnimation* animation = running_;
    // A stopped animation is started first, so that jumping to its total duration completes it and
    // emits finished, which runs the stored finish.
    if (animation->state() == QAbstractAnimation::Stopped)
        animation->start();
    animation->setCurrentTime(animation->totalDuration());
}

void AFXTopPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void AFXTopPaneView::runAnimation(QAbstractAnimation* animation, std::function<void()> finish) {
    finishRunningAnimation();
    animation->setParent(this);
    running_ = animation;
    auto once = AFXCallOnce(std::move(finish));
    // The tracked pointer is cleared only if it still names this animation; then deletion is
    // deferred and the finish runs. When finishRunningAnimation jumps to the end, this slot fires
    // synchronously inside that call.
    connect(animation, &QAbstractAnimation::finished, this, [this, animation, once] {
        if (running_ == animation)
            running_ = nullptr;
        animation->deleteLater();
        once();
    });
    animation->start();
}

void AFXTopPaneView::setImageNamed(QLabel* view, const QString& name) {
    // The image is requested at the view's current size and pixel ratio, so the view must already
    // have its geometry.
    view->setPixmap(
        AFXInstallerResources::imageNamed(name, view->size(), view->devicePixelRatioF()));
}
