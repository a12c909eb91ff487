/*
 * Animates a pane made of a centred icon with a part container on each side. An animated show or
 * hide lays the parts out, hides the real widgets and puts in snapshot labels, whose frames and
 * opacity move inside one parallel group. Each add helper builds its step, shows its snapshots and
 * returns a finish closure. At the end, runAnimation calls every finish in order, which removes
 * the snapshots (and on show reveals the real widgets), and then calls the caller's completion.
 */
#include "Installer/UI/Onboarding/AFXTwoPartTopPaneView.h"

#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <cmath>
#include <utility>
#include <vector>

#include "Installer/UI/Onboarding/AFXAnimationSupport.h"

namespace {

// A step of an animation that starts `delayMs` after its group: a sequence of a pause
// ("delay") and the step, or the step alone.
QAbstractAnimation* delayed(QAbstractAnimation* step, int delayMs) {
    // With no delay the step joins the group directly. Otherwise a sequence named after the step
    // plus "Sequence" runs a pause named "delay" first; for example, iconShow with 300 ms becomes
    // iconShowSequence.
    if (delayMs <= 0)
        return step;
    auto* sequence = new QSequentialAnimationGroup;
    sequence->setObjectName(step->objectName() + QStringLiteral("Sequence"));
    sequence->addPause(delayMs)->setObjectName(QStringLiteral("delay"));
    sequence->addAnimation(step);
    return sequence;
}

QParallelAnimationGroup* stepGroup(const QString& name,
                                   std::initializer_list<QAbstractAnimation*> animations) {
    auto* group = new QParallelAnimationGroup;
    group->setObjectName(name);
    for (QAbstractAnimation* animation : animations)
        group->addAnimation(animation);
    return group;
}

void removeSnapshot(QLabel* snapshot) {
    // The snapshot is hidden first so it vanishes immediately, and its deletion is deferred to the
    // event loop.
    snapshot->hide();
    snapshot->deleteLater();
}

}  // namespace

AFXTwoPartTopPaneView::AFXTwoPartTopPaneView(QWidget* parent)
    : AFXTopPaneView(parent),
      leftPartContainer_(new QWidget(this)),
      rightPartContainer_(new QWidget(this)) {
    leftPartContainer_->setObjectName(QStringLiteral("leftPartContainer"));
    rightPartContainer_->setObjectName(QStringLiteral("rightPartContainer"));
}

void AFXTwoPartTopPaneView::layoutSubviews() {
    const QSize icon = iconSize();
    // Example: a 112 px icon in the 560 px pane gets x = 224. Since QRect::right() is 335 (left +
    // width - 1), the right container starts at 335 + 1 + 24 = 360.
    const QRect iconFrame((width() - icon.width()) / 2, (height() - icon.height()) / 2,
                          icon.width(), icon.height());
    iconView()->setGeometry(iconFrame);
    const int top = (height() - kPartHeight) / 2;
    const int gap = 24;
    leftPartContainer_->setGeometry(iconFrame.left() - gap - kPartWidth, top, kPartWidth,
                                    kPartHeight);
    rightPartContainer_->setGeometry(iconFrame.right() + 1 + gap, top, kPartWidth, kPartHeight);
}

QList<QWidget*> AFXTwoPartTopPaneView::directSubviews() const {
    return {iconView(), leftPartContainer_, rightPartContainer_};
}

void AFXTwoPartTopPaneView::showAnimated(bool animated, std::function<void()> completion) {
    finishRunningAnimation();
    // Without animation, the pane and all three subviews are shown at once and the completion runs
    // synchronously.
    if (!animated) {
        setVisible(true);
        for (QWidget* view : directSubviews())
            view->setVisible(true);
        if (completion)
            completion();
        return;
    }
    // Layout runs first so the frames read by the step builders match the current size. The real
    // subviews are then hidden while their snapshots take over.
    layoutSubviews();
    setVisible(true);
    for (QWidget* view : directSubviews())
        view->setVisible(false);

    // Seconds are rounded to milliseconds, so 0.3 gives 300.
    const int delayMs = static_cast<int>(std::lround(showingDelay() * 1000));
    auto* group = new QParallelAnimationGroup;
    group->setObjectName(QStringLiteral("show"));
    std::vector<std::function<void()>> finishes;
    if (shouldAnimateIconView()) {
        finishes.push_back(addIconShow(group, delayMs));
        // The parts follow the icon by kPartsAfterIconDelayMs; the third-screen test's 300 and 400
        // ms delays put that at 100 ms.
        finishes.push_back(addPartsShow(group, delayMs + kPartsAfterIconDelayMs));
    } else {
        if (delayMs > 0) {
            // A still icon is revealed by the pause's finished signal, which also fires when the
            // show is jumped to its end. The icon view is the connection's context.
            auto* pause = new QPauseAnimation(delayMs);
            pause->setObjectName(QStringLiteral("delay"));
            connect(pause, &QAbstractAnimation::finished, iconView(),
                    [icon = iconView()] { icon->setVisible(true); });
            group->addAnimation(pause);
        } else {
            iconView()->setVisible(true);
        }
        finishes.push_back(addPartsShow(group, delayMs));
    }
    // The finishes run before the caller's completion, so the real widgets are visible by the time
    // it runs.
    runAnimation(group, [finishes = std::move(finishes), completion = std::move(completion)] {
        for (const auto& finish : finishes)
            finish();
        if (completion)
            completion();
    });
}

void AFXTwoPartTopPaneView::hideAnimated(bool animated, std::function<void()> completion) {
    finishRunningAnimation();
    if (!animated) {
        setVisible(false);
        for (QWidget* view : directSubviews())
            view->setVisible(false);
        if (completion)
            completion();
        return;
    }
    layoutSubviews();
    auto* group = new QParallelAnimationGroup;
    group->setObjectName(QStringLiteral("hide"));
    std::vector<std::function<void()>> finishes;
    if (shouldAnimateIconView()) {
        finishes.push_back(addIconHide(group));
    } else {
        // An icon that is not animated vanishes at once instead of shrinking.
        iconView()->setVisible(false);
    }
    finishes.push_back(addPartsHide(group));
    // The subviews are hidden after the snapshots are taken. The snapshots still carry the parts'
    // pictures even when the parts were already hidden.
    for (QWidget* view : directSubviews())
        view->setVisible(false);
    runAnimation(group, [finishes = std::move(finishes), completion = std::move(completion)] {
        for (const auto& finish : finishes)
            finish();
        if (completion)
            completion();
    });
}

std::function<void()> AFXTwoPartTopPaneView::addPartsShow(QAnimationGroup* group, int delayMs) {
    QLabel* left = AFXSnapshotView(leftPartContainer_);
    QLabel* right = AFXSnapshotView(rightPartContainer_);
    leftPartContainer_->setVisible(false);
    rightPartContainer_->setVisible(false);
    const QRect leftFrame = leftPartContainer_->geometry();
    const QRect rightFrame = rightPartContainer_->geometry();
    // Example with an offset of 20, as the tests expect: a left frame spanning x 100 to 249 starts
    // at 60 to 249, so it reaches 40 px further out and slides inward. The right frame is likewise
    // widened by 40 px on its outer edge.
    const QRect leftStart =
        leftFrame.adjusted(-kPartsOffset, 0, kPartsOffset, 0).translated(-kPartsOffset, 0);
    const QRect rightStart =
        rightFrame.adjusted(-kPartsOffset, 0, kPartsOffset, 0).translated(kPartsOffset, 0);
    auto* step = stepGroup(QStringLiteral("partsShow"),
                           {AFXFrameAnimation(left, leftStart, leftFrame, kPartsShowDurationMs),
                            AFXOpacityAnimation(left, 0.0, 1.0, kPartsShowDurationMs),
                            AFXFrameAnimation(right, rightStart, rightFrame, kPartsShowDurationMs),
                            AFXOpacityAnimation(right, 0.0, 1.0, kPartsShowDurationMs)});
    group->addAnimation(delayed(step, delayMs));
    // Snapshots are shown only after their animations are built. The returned closure restores the
    // containers and removes the snapshots.
    left->show();
    right->show();
    return [this, left, right] {
        leftPartContainer_->setVisible(true);
        rightPartContainer_->setVisible(true);
        removeSnapshot(left);
        removeSnapshot(right);
    };
}

std::function<void()> AFXTwoPartTopPaneView::addPartsHide(QAnimationGroup* group) {
    QLabel* left = AFXSnapshotView(leftPartContainer_);
    QLabel* right = AFXSnapshotView(rightPartContainer_);
    const QRect leftFrame = leftPartContainer_->geometry();
    const QRect rightFrame = rightPartContainer_->geometry();
    // Each part shrinks inward by kPartsOffset on every side while fading out; the containers'
    // visibility is left to hideAnimated.
    group->addAnimation(
        stepGroup(QStringLiteral("partsHide"),
                  {AFXFrameAnimation(left, leftFrame, AFXOutset(leftFrame, -kPartsOffset),
                                     kPartsHideDurationMs),
                   AFXOpacityAnimation(left, 1.0, 0.0, kPartsHideDurationMs),
                   AFXFrameAnimation(right, rightFrame, AFXOutset(rightFrame, -kPartsOffset),
                                     kPartsHideDurationMs),
                   AFXOpacityAnimation(right, 1.0, 0.0, kPartsHideDurationMs)}));
    left->show();
    right->show();
    return [left, right] {
        removeSnapshot(left);
        removeSnapshot(right);
    };
}

std::function<void()> AFXTwoPartTopPaneView::addIconShow(QAnimationGroup* group, int delayMs) {
    QLabel* snapshot = AFXSnapshotView(iconView());
    iconView()->setVisible(false);
    const QRect frame = iconView()->geometry();
    // The icon snapshot starts kIconOutset larger on every side (10 px in the tests) and settles
    // to its frame while fading in. Its finish removes the snapshot and then shows the real icon.
    auto* step = stepGroup(
        QStringLiteral("iconShow"),
        {AFXFrameAnimation(snapshot, AFXOutset(frame, kIconOutset), frame, kIconDurationMs),
         AFXOpacityAnimation(snapshot, 0.0, 1.0, kIconDurationMs)});
    group->addAnimation(delayed(step, delayMs));
    snapshot->show();
    return [this, snapshot] {
        removeSnapshot(snapshot);
        iconView()->setVisible(true);
    };
}

std::function<void()> AFXTwoPartTopPaneView::addIconHide(QAnimationGroup* group) {
    QLabel* snapshot = AFXSnapshotView(iconView());
    iconView()->setVisible(false);
    const QRect frame = iconView()->geometry();
    // The snapshot shrinks kIconOutset inside the frame while fading. Its finish only removes the
    // snapshot, so the real icon stays hidden.
    group->addAnimation(stepGroup(
        QStringLiteral("iconHide"),
        {AFXFrameAnimation(snapshot, frame, AFXOutset(frame, -kIconOutset), kIconDurationMs),
         AFXOpacityAnimation(snapshot, 1.0, 0.0, kIconDurationMs)}));
    snapshot->show();
    return [snapshot] { removeSnapshot(snapshot); };
}
