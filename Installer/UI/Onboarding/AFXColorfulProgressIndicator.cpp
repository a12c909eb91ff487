/*
 * Implements the progress bar. Each setter ignores an unchanged value, stores the new one and
 * calls updateLayers, which lays out the track, fill and stripe frames. A value change may start a
 * QVariantAnimation that moves the shown fill fraction toward its target. paintEvent only draws
 * these cached frames. Indeterminate stripes run in cycles: animateAround starts a timer and a
 * clock, stripeFrame advances animationProgress, and at a cycle's end the next cycle starts if the
 * bar still wants one. Hiding the bar or switching modes stops a running cycle.
 */
#include "Installer/UI/Onboarding/AFXColorfulProgressIndicator.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "Installer/UI/Onboarding/AFXAnimationSupport.h"

namespace {

// Uses floor, so negative values wrap too: -0.25 gives 0.75.
double fractionalPart(double value) {
    return value - std::floor(value);
}

// Skips empty frames, such as a zero fill. A radius of half the height gives fully round ends: a 6
// px bar has a 3 px radius.
void drawBar(QPainter& painter, const QRectF& frame, const QColor& color) {
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const qreal radius = frame.height() / 2.0;
    painter.setBrush(color);
    painter.drawRoundedRect(frame, radius, radius);
}

}  // namespace

// The default fill colour equals stripeColorA. The timer interval is 1000 / 30 = 33 ms (integer
// division). The first layout passes false so that it never slides.
AFXColorfulProgressIndicator::AFXColorfulProgressIndicator(QWidget* parent)
    : QWidget(parent), colorValue_(0x02, 0x7C, 0xFF), backgroundColorValue_(0xE4, 0xE4, 0xE4) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    stripeTimer_.setInterval(1000 / kStripeFramesPerSecond);
    stripeTimer_.setTimerType(Qt::CoarseTimer);
    connect(&stripeTimer_, &QTimer::timeout, this, &AFXColorfulProgressIndicator::stripeFrame);
    updateLayers(false);
}

AFXColorfulProgressIndicator::~AFXColorfulProgressIndicator() = default;

// Only the three value setters pass true to updateLayers; the colour setters and setIndeterminate
// relayout without a slide.
void AFXColorfulProgressIndicator::setDoubleValue(double value) {
    if (value == doubleValue_)
        return;
    doubleValue_ = value;
    setAccessibleDescription(QString::number(value));
    updateLayers(true);
    emit doubleValueChanged(value);
}

void AFXColorfulProgressIndicator::setMinValue(double value) {
    if (value == minValue_)
        return;
    minValue_ = value;
    updateLayers(true);
    emit minValueChanged(value);
}

void AFXColorfulProgressIndicator::setMaxValue(double value) {
    if (value == maxValue_)
        return;
    maxValue_ = value;
    updateLayers(true);
    emit maxValueChanged(value);
}

void AFXColorfulProgressIndicator::setColorValue(const QColor& color) {
    if (color == colorValue_)
        return;
    colorValue_ = color;
    updateLayers(false);
    emit colorValueChanged(color);
}

void AFXColorfulProgressIndicator::setBackgroundColorValue(const QColor& color) {
    if (color == backgroundColorValue_)
        return;
    backgroundColorValue_ = color;
    updateLayers(false);
    emit backgroundColorValueChanged(color);
}

// Changes no layout; it only decides whether later value changes slide.
void AFXColorfulProgressIndicator::setAnimates(bool animates) {
    if (animates == animates_)
        return;
    animates_ = animates;
    emit animatesChanged(animates);
}

void AFXColorfulProgressIndicator::setIndeterminate(bool indeterminate) {
    if (indeterminate == indeterminate_)
        return;
    // The phase is reset and a running cycle stopped, so the new mode starts at phase 0.
    // updateWantsToAnimate then starts a cycle if the bar is now indeterminate and visible.
    indeterminate_ = indeterminate;
    animationProgress_ = 0.0;
    if (animating_) {
        // A cycle of the old phase must not carry on from it.
        stripeTimer_.stop();
        animating_ = false;
    }
    updateLayers(false);
    emit indeterminateChanged(indeterminate);
    updateWantsToAnimate();
}

// Relayouts only during a cycle; a phase set while idle is stored and takes effect at the next
// layout.
void AFXColorfulProgressIndicator::setAnimationProgress(double progress) {
    if (progress == animationProgress_)
        return;
    animationProgress_ = progress;
    if (animating_)
        updateLayers(false);
}

bool AFXColorfulProgressIndicator::wantsToAnimate() const {
    return !animating_ && indeterminate_ && isOnScreen();
}

bool AFXColorfulProgressIndicator::isOnScreen() const {
    return isVisible();
}

QRectF AFXColorfulProgressIndicator::fillFrame() const {
    return {fillBounds_.topLeft(),
            QSizeF(shownFillFraction_ * fillBounds_.width(), fillBounds_.height())};
}

// For example, with min 0 and max 10, a value of 2.5 gives 0.25 and a value of 12 gives 1.0. A
// zero, negative or NaN range gives 0.
double AFXColorfulProgressIndicator::fillFraction() const {
    const double range = maxValue_ - minValue_;
    if (!(range > 0))
        return 0.0;
    const double fraction = (doubleValue_ - minValue_) / range;
    // NaN and values below the minimum show no fill; values above the maximum a full one.
    if (!(fraction > 0))
        return 0.0;
    return std::min(fraction, 1.0);
}

// Each call counts as one layout and ends in update(). The stripes are twice the bar's width, with
// their left edge at (phase fraction − 1) × width. For example, width 200 at phase 0.25 puts them
// at x = −150 with width 400. Since the left edge stays between −width and 0, they always cover
// the bar.
void AFXColorfulProgressIndicator::updateLayers(bool allowSlide) {
    ++layoutCount_;
    const QRectF bounds(rect());
    const double width = bounds.width();
    stripesFrame_ = QRectF(bounds.x() + (fractionalPart(animationProgress_) - 1.0) * width,
                           bounds.y(), 2 * width, bounds.height());
    // The track is laid out whatever the fraction, so that a resize at a full bar moves it too.
    trackFrame_ = bounds;
    fillBounds_ = bounds;
    const double target = fillFraction();
    const bool slide =
        allowSlide && animates_ && !indeterminate_ && isOnScreen() && target != shownFillFraction_;
    // A previous slide is dropped. The new one starts from the fraction shown now, so an
    // interrupted slide carries on from where it stopped, not from its old target.
    if (fillAnimation_) {
        fillAnimation_->stop();
        fillAnimation_->deleteLater();
    }
    if (slide) {
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(shownFillFraction_);
        animation->setEndValue(target);
        animation->setDuration(kFillAnimationMs);
        animation->setEasingCurve(AFXDefaultTimingFunction());
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            shownFillFraction_ = value.toDouble();
            update();
        });
        // The animation deletes itself when it finishes, and the QPointer then reads null.
        connect(animation, &QAbstractAnimation::finished, animation, &QObject::deleteLater);
        fillAnimation_ = animation;
        animation->start();
    } else {
        shownFillFraction_ = target;
    }
    update();
}

void AFXColorfulProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Stop colours A, B, A, B, A across twice the bar's width make one A-to-A period exactly one
    // bar width.
    if (indeterminate_) {
        // The stripes show only inside the bar's rounded shape.
        const QRectF bar(rect());
        QPainterPath mask;
        mask.addRoundedRect(bar, bar.height() / 2.0, bar.height() / 2.0);
        painter.setClipPath(mask);
        QLinearGradient stripes(stripesFrame_.topLeft(), stripesFrame_.topRight());
        stripes.setColorAt(0.0, stripeColorA());
        stripes.setColorAt(0.25, stripeColorB());
        stripes.setColorAt(0.5, stripeColorA());
        stripes.setColorAt(0.75, stripeColorB());
        stripes.setColorAt(1.0, stripeColorA());
        painter.fillRect(stripesFrame_, stripes);
        return;
    }
    drawBar(painter, trackFrame_, backgroundColorValue_);
    drawBar(painter, fillFrame(), colorValue_);
}

// A resize relays out without a slide, so the fill follows the new width at once.
void AFXColorfulProgressIndicator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayers(false);
}

void AFXColorfulProgressIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateWantsToAnimate();
}

void AFXColorfulProgressIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (animating_) {
        // Off screen the stripes stop where they are; the next cycle starts from this phase.
        stripeTimer_.stop();
        animating_ = false;
    }
}

void AFXColorfulProgressIndicator::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void AFXColorfulProgressIndicator::updateWantsToAnimate() {
    if (wantsToAnimate())
        animateAround();
}

// A cycle runs from the current phase to phase + 1, over the remaining fraction of a second. For
// example, phase 2.4 gives 600 ms, during which the phase goes from 2.4 to 3.4.
void AFXColorfulProgressIndicator::animateAround() {
    animating_ = true;
    cycleStart_ = animationProgress_;
    cycleDurationMs_ = (1.0 - fractionalPart(animationProgress_)) * 1000.0;
    cycleClock_.start();
    stripeTimer_.start();
}

void AFXColorfulProgressIndicator::stripeFrame() {
    // A zero duration counts as a finished cycle, which avoids dividing by zero.
    const double done =
        cycleDurationMs_ > 0 ? static_cast<double>(cycleClock_.elapsed()) / cycleDurationMs_ : 1.0;
    if (done < 1.0) {
        setAnimationProgress(cycleStart_ + std::min(done, 1.0));
        return;
    }
    // Sets the exact end phase, stops the cycle, and starts the next one if the bar is still
    // indeterminate and visible, so the slide continues without a gap.
    setAnimationProgress(cycleStart_ + 1.0);
    stripeTimer_.stop();
    animating_ = false;
    updateWantsToAnimate();
}
