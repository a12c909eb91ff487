/*
 * Helpers that the onboarding views share for animation: cubic-Bézier timing curves, snapshot
 * labels, image resizing, and completion combinators. A snapshot keeps its opacity in a
 * QGraphicsOpacityEffect; AFXOpacityAnimation animates that effect, and the getter and setter read
 * and write it. The frame and opacity animations apply their start value at once, so the snapshot
 * already shows it before the animation runs.
 */
#include "Installer/UI/Onboarding/AFXAnimationSupport.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

#include <memory>
#include <utility>

namespace {

// One cubic segment from (0, 0) to (1, 1), with `first` and `second` as its control points; the
// segment must end at (1, 1) to span the whole curve.
QEasingCurve bezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1.0, 1.0));
    return curve;
}

}  // namespace

QEasingCurve AFXDefaultTimingFunction() {
    return bezier({0.25, 0.1}, {0.25, 1.0});
}

QEasingCurve AFXEaseInEaseOutTimingFunction() {
    return bezier({0.42, 0.0}, {0.58, 1.0});
}

QPixmap AFXSnapshotImage(QWidget* view) {
    // grab renders nothing useful for a hidden widget, so the view is shown briefly and its hidden
    // state is restored afterwards.
    const bool wasHidden = view->isHidden();
    if (wasHidden)
        view->setVisible(true);
    QPixmap image = view->grab(view->rect());
    if (wasHidden)
        view->setVisible(false);
    return image;
}

QLabel* AFXSnapshotViewWithImage(const QPixmap& image, QWidget* parent) {
    auto* snapshot = new QLabel(parent);
    snapshot->setObjectName(QStringLiteral("snapshot"));
    snapshot->setScaledContents(true);
    snapshot->setPixmap(image);
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The effect is a child of the snapshot, so it is deleted with it. Without this effect,
    // AFXSnapshotOpacity reads 1.0, the setter does nothing, and AFXOpacityAnimation has no
    // target.
    auto* effect = new QGraphicsOpacityEffect(snapshot);
    effect->setOpacity(1.0);
    snapshot->setGraphicsEffect(effect);
    return snapshot;
}

QLabel* AFXSnapshotView(QWidget* view) {
    return AFXSnapshotViewWithImage(AFXSnapshotImage(view), view->parentWidget());
}

qreal AFXSnapshotOpacity(const QLabel* snapshot) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(snapshot->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void AFXSetSnapshotOpacity(QLabel* snapshot, qreal opacity) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(snapshot->graphicsEffect()))
        effect->setOpacity(opacity);
}

QPixmap AFXResizedImage(const QPixmap& image, QSize size) {
    if (image.isNull() || size.isEmpty())
        return {};
    const qreal ratio = image.devicePixelRatio();
    // The backing store is scaled by the pixel ratio while drawing stays in logical units. For
    // example, a size of 100×50 at ratio 2 gives 200×100 pixels.
    QPixmap resized(size * ratio);
    resized.setDevicePixelRatio(ratio);
    resized.fill(Qt::transparent);
    QPainter painter(&resized);
    // Source mode copies the image's pixels, alpha included, over the transparent fill instead of
    // blending with it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(0, 0), size), image);
    return resized;
}

QPropertyAnimation* AFXFrameAnimation(QLabel* snapshot, QRect from, QRect to, int milliseconds) {
    auto* animation = new QPropertyAnimation(snapshot, "geometry");
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(AFXDefaultTimingFunction());
    snapshot->setGeometry(from);
    return animation;
}

QPropertyAnimation* AFXOpacityAnimation(QLabel* snapshot, qreal from, qreal to, int milliseconds) {
    // Targets the snapshot's graphics effect, so the snapshot must come from
    // AFXSnapshotViewWithImage.
    auto* animation = new QPropertyAnimation(snapshot->graphicsEffect(), "opacity");
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(AFXDefaultTimingFunction());
    AFXSetSnapshotOpacity(snapshot, from);
    return animation;
}

QRect AFXOutset(QRect rect, int amount) {
    return rect.adjusted(-amount, -amount, amount, amount);
}

std::function<void()> AFXCallOnce(std::function<void()> completion) {
    // Every copy of the returned callable shares this slot. exchange empties the slot before
    // `completion` runs, so a later or re-entrant call finds nothing to run.
    auto pending = std::make_shared<std::function<void()>>(std::move(completion));
    return [pending] {
        auto completion = std::exchange(*pending, nullptr);
        if (completion)
            completion();
    };
}

// With count 3, the first two calls bring `remaining` to 2 and then 1, and the third brings it to
// 0 and runs the completion. With count ≤ 0 the completion runs at once, and later calls find it
// already spent.
std::function<void()> AFXAfterAll(int count, std::function<void()> completion) {
    auto remaining = std::make_shared<int>(count);
    auto once = AFXCallOnce(std::move(completion));
    if (count <= 0)
        once();
    return [remaining, once] {
        if (--*remaining == 0)
            once();
    };
}
