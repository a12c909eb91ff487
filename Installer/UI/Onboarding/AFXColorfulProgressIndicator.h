#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <QVariantAnimation>

// The installer's progress bar: a thin, fully rounded bar. Determinate, it shows a fill of
// colorValue over a track of backgroundColorValue, the fill's width being
// (doubleValue − minValue) ÷ (maxValue − minValue) of the bar (capped at the full bar; a
// value below minValue shows no fill). Indeterminate, it shows blue stripes (0x027CFF and
// 0x71B8FF, one pattern period per bar width) sliding one period per second while the
// window shows it.
//
// The bar keeps the frames of its parts (track, fill, stripes) and recomputes them only when
// a value actually changes or the bar is resized; setting a value it already has costs
// nothing. While `animates` is on and the bar is on screen, a fill change slides over
// 0.25 s on the default timing curve; the stripes advance at kStripeFramesPerSecond, which
// is enough for their slow slide and keeps an idle window cheap.
//
// Properties for bindings: "doubleValue", "minValue", "maxValue", "colorValue",
// "backgroundColorValue", "animates", "indeterminate" (and QWidget's "enabled").
//
// Thread rule: main thread only.
class AFXColorfulProgressIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue NOTIFY doubleValueChanged)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue NOTIFY minValueChanged)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged)
    Q_PROPERTY(QColor colorValue READ colorValue WRITE setColorValue NOTIFY colorValueChanged)
    Q_PROPERTY(QColor backgroundColorValue READ backgroundColorValue WRITE setBackgroundColorValue
                   NOTIFY backgroundColorValueChanged)
    Q_PROPERTY(bool animates READ animates WRITE setAnimates NOTIFY animatesChanged)
    Q_PROPERTY(
        bool indeterminate READ isIndeterminate WRITE setIndeterminate NOTIFY indeterminateChanged)
    Q_PROPERTY(double animationProgress READ animationProgress WRITE setAnimationProgress)

public:
    static constexpr int kHeight = 6;
    static constexpr int kStripeFramesPerSecond = 30;
    static constexpr int kFillAnimationMs = 250;
    static QColor stripeColorA() { return QColor(0x02, 0x7C, 0xFF); }
    static QColor stripeColorB() { return QColor(0x71, 0xB8, 0xFF); }

    explicit AFXColorfulProgressIndicator(QWidget* parent = nullptr);
    ~AFXColorfulProgressIndicator() override;

    double doubleValue() const { return doubleValue_; }
    void setDoubleValue(double value);
    double minValue() const { return minValue_; }
    void setMinValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    QColor colorValue() const { return colorValue_; }
    void setColorValue(const QColor& color);
    QColor backgroundColorValue() const { return backgroundColorValue_; }
    void setBackgroundColorValue(const QColor& color);
    bool animates() const { return animates_; }
    void setAnimates(bool animates);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    // True while a cycle of the stripes' slide runs.
    bool isAnimating() const { return animating_; }
    // The stripes' phase; only its fractional part shows.
    double animationProgress() const { return animationProgress_; }
    void setAnimationProgress(double progress);
    // Whether a stripe cycle should start now: indeterminate, on screen, none running.
    bool wantsToAnimate() const;

    // The parts' frames as last laid out (for inspection): the track, the fill (as shown
    // now, which lags behind during a slide) and the stripes' pattern.
    QRectF trackFrame() const { return trackFrame_; }
    QRectF fillFrame() const;
    QRectF stripesFrame() const { return stripesFrame_; }
    // How many times the bar's parts were laid out (each one is a repaint).
    int layoutCount() const { return layoutCount_; }
    // The fill's slide while it runs.
    QVariantAnimation* fillAnimation() const { return fillAnimation_; }

    QSize sizeHint() const override { return {-1, kHeight}; }
    QSize minimumSizeHint() const override { return {kHeight, kHeight}; }

signals:
    void doubleValueChanged(double value);
    void minValueChanged(double value);
    void maxValueChanged(double value);
    void colorValueChanged(const QColor& color);
    void backgroundColorValueChanged(const QColor& color);
    void animatesChanged(bool animates);
    void indeterminateChanged(bool indeterminate);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the values ask for: the fill's fraction of the bar, 0 to 1.
    double fillFraction() const;
    // Lays the parts out for the current values and size and repaints; `allowSlide` lets a
    // fill change slide when the bar animates and is on screen.
    void updateLayers(bool allowSlide);
    void updateWantsToAnimate();
    void animateAround();
    void stripeFrame();
    bool isOnScreen() const;

    double doubleValue_ = 0.0;
    double minValue_ = 0.0;
    double maxValue_ = 1.0;
    QColor colorValue_;
    QColor backgroundColorValue_;
    bool animates_ = true;
    bool indeterminate_ = false;
    bool animating_ = false;
    double animationProgress_ = 0.0;

    // The parts' frames ("layers").
    QRectF trackFrame_;
    QRectF fillBounds_;               // the bar's bounds the fill was laid out in
    double shownFillFraction_ = 0.0;  // the fill's fraction on screen
    QRectF stripesFrame_;
    int layoutCount_ = 0;
    QPointer<QVariantAnimation> fillAnimation_;

    // The running stripe cycle: from cycleStart_ to cycleStart_ + 1 over cycleDurationMs_.
    QTimer stripeTimer_;
    QElapsedTimer cycleClock_;
    double cycleStart_ = 0.0;
    double cycleDurationMs_ = 0.0;
};
