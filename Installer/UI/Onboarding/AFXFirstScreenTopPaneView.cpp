/*
 * Builds the first screen's top pane: an icon view inside a placeholder centred as a kIconSide
 * square, shown and hidden by animating a snapshot of that placeholder. While the snapshot grows
 * or shrinks between the full frame and one kInset smaller on each side, the real placeholder
 * stays hidden. Every path calls finishRunningAnimation before it changes anything. Paths without
 * animation set visibility and run the completion straight away; animated paths run it from the
 * runAnimation callback.
 */
#include "Installer/UI/Onboarding/AFXFirstScreenTopPaneView.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

#include <utility>

#include "Installer/UI/Onboarding/AFXAnimationSupport.h"

AFXFirstScreenTopPaneView::AFXFirstScreenTopPaneView(QWidget* parent)
    : AFXTopPaneView(parent), iconViewPlaceholder_(new QWidget(this)) {
    setObjectName(QStringLiteral("installer.onboarding-top-pane"));
    setAccessibleName(objectName());
    iconViewPlaceholder_->setObjectName(QStringLiteral("iconViewPlaceholder"));
    // The icon becomes a child of the placeholder, so hiding the placeholder hides the icon and a
    // snapshot of it captures the icon.
    iconView()->setParent(iconViewPlaceholder_);
    iconView()->setObjectName(QStringLiteral("installer.onboarding-top-pane-icon"));
    iconView()->setAccessibleName(iconView()->objectName());
    layoutSubviews();
    setImageNamed(iconView(), QStringLiteral("App0"));
}

void AFXFirstScreenTopPaneView::layoutSubviews() {
    // Centred in the pane: a 300 by 200 pane gives (66, 16, 168, 168).
    const QRect frame((width() - kIconSide) / 2, (height() - kIconSide) / 2, kIconSide, kIconSide);
    iconViewPlaceholder_->setGeometry(frame);
    iconView()->setGeometry(iconViewPlaceholder_->rect());
}

void AFXFirstScreenTopPaneView::showAnimated(bool animated, std::function<void()> completion) {
    if (!animated) {
        finishRunningAnimation();
        setVisible(true);
        iconViewPlaceholder_->setVisible(true);
        if (completion)
            completion();
        return;
    }
    finishRunningAnimation();
    // Lays out again so that the animated frame matches the pane's current size, not its size at
    // construction.
    layoutSubviews();
    const QRect frame = iconViewPlaceholder_->geometry();
    iconViewPlaceholder_->setVisible(false);
    QLabel* snapshot = AFXSnapshotView(iconViewPlaceholder_);
    // Grows from the frame shrunk by 15 on each side (a 168-pixel square becomes 138, offset by
    // 15) to the full frame in 300 ms.
    auto* animation = AFXFrameAnimation(snapshot, AFXOutset(frame, -kInset), frame, kDurationMs);
    animation->setObjectName(QStringLiteral("iconShow"));
    snapshot->show();
    setVisible(true);
    // At the end the real placeholder is shown again in the snapshot's place, and the snapshot is
    // hidden and deleted later.
    runAnimation(animation, [this, snapshot, completion = std::move(completion)] {
        iconViewPlaceholder_->setVisible(true);
        snapshot->hide();
        snapshot->deleteLater();
        if (completion)
            completion();
    });
}

void AFXFirstScreenTopPaneView::hideAnimated(bool animated, std::function<void()> completion) {
    if (!animated) {
        finishRunningAnimation();
        setVisible(false);
        iconViewPlaceholder_->setVisible(false);
        if (completion)
            completion();
        return;
    }
    finishRunningAnimation();
    layoutSubviews();
    const QRect frame = iconViewPlaceholder_->geometry();
    QLabel* snapshot = AFXSnapshotView(iconViewPlaceholder_);
    iconViewPlaceholder_->setVisible(false);
    // Runs the reverse of the show animation, from the full frame down to the inset frame; the
    // placeholder stays hidden afterwards.
    auto* animation = AFXFrameAnimation(snapshot, frame, AFXOutset(frame, -kInset), kDurationMs);
    animation->setObjectName(QStringLiteral("iconHide"));
    snapshot->show();
    runAnimation(animation, [snapshot, completion = std::move(completion)] {
        if (completion)
            completion();
        // The last frame stays up a moment so that whoever hides the pane next sees no gap.
        QTimer::singleShot(kSnapshotRemovalDelayMs, snapshot, [snapshot] {
            snapshot->hide();
            snapshot->deleteLater();
        });
    });
}
