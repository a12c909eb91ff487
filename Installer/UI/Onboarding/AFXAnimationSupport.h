#pragma once

#include <QEasingCurve>
#include <QPixmap>
#include <QRect>

#include <functional>

class QLabel;
class QPropertyAnimation;
class QWidget;

// What the onboarding views share to animate: timing curves, snapshots of views and
// completions that run once. Thread rule: main thread only.

// The curve of every top-pane step: a cubic Bézier through (0.25, 0.1) and (0.25, 1.0).
QEasingCurve AFXDefaultTimingFunction();
// The ease-in-ease-out curve: a cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve AFXEaseInEaseOutTimingFunction();

// The view's bounds rendered into a bitmap of the view's size (at the screen's pixel
// ratio). A hidden view is shown for the capture and hidden again.
QPixmap AFXSnapshotImage(QWidget* view);
// A new label showing `image` stretched on both axes to whatever frame it is given, with an
// opacity effect (1.0) that animations may change; it is a child of `parent`.
QLabel* AFXSnapshotViewWithImage(const QPixmap& image, QWidget* parent);
// AFXSnapshotViewWithImage of the view's snapshot, as a sibling of the view.
QLabel* AFXSnapshotView(QWidget* view);
// The snapshot's opacity (its effect's), and a setter.
qreal AFXSnapshotOpacity(const QLabel* snapshot);
void AFXSetSnapshotOpacity(QLabel* snapshot, qreal opacity);

// `image` drawn whole into a new image of `size` with smooth scaling; none when the image
// or the size is empty.
QPixmap AFXResizedImage(const QPixmap& image, QSize size);

// An animation of the snapshot's frame from `from` to `to`, or of its opacity, with the
// default timing curve; owned by the caller (normally a group).
QPropertyAnimation* AFXFrameAnimation(QLabel* snapshot, QRect from, QRect to, int milliseconds);
QPropertyAnimation* AFXOpacityAnimation(QLabel* snapshot, qreal from, qreal to, int milliseconds);

// `rect` grown by `amount` on every side (shrunk for a negative amount).
QRect AFXOutset(QRect rect, int amount);

// A callable that runs `completion` the first time it is called and never again.
std::function<void()> AFXCallOnce(std::function<void()> completion);
// A callable to be called `count` times (once by each of `count` parts); the last call runs
// `completion`, once.
std::function<void()> AFXAfterAll(int count, std::function<void()> completion);
