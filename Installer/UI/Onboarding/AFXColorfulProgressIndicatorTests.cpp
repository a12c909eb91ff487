/*
 * Tests the progress bar by setting its properties and then checking both the frames it reports
 * and the pixels it actually draws. The fixture gives a 200-pixel bar a red fill over a blue
 * track, turns animation off and shows it, so each test starts from a visible bar whose values
 * apply at once. `along` samples the middle row of a grab and `only` checks that a span is
 * uniform. The tests cover value-to-width mapping and clamping, layout on resize, work skipped for
 * unchanged values, the sliding fill, stripes that run only while shown, and property names.
 */
#include "Installer/UI/Onboarding/AFXColorfulProgressIndicator.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Pure primaries, so a sampled pixel can be classed by exact equality; blended edge pixels match
// neither and count as `other`.
const QColor kFill(0xFF, 0x00, 0x00);
const QColor kTrack(0x00, 0x00, 0xFF);

// What the bar shows at each x along its middle line, as fill, track or other.
enum Shown { fill, track, other };

// Samples row height / 2, which is row 3 of a 6-pixel bar, away from the rounded top and bottom
// edges.
std::vector<Shown> along(AFXColorfulProgressIndicator& bar, const QColor& fillColor = kFill) {
    const QImage image = bar.grab().toImage();
    std::vector<Shown> shown;
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel(image.pixel(x, image.height() / 2));
        shown.push_back(pixel == fillColor ? fill : pixel == kTrack ? track : other);
    }
    return shown;
}

// Whether [from, to) shows `what` only.
bool only(const std::vector<Shown>& shown, int from, int to, Shown what) {
    // Reads indices from to to - 1, so callers must keep both within [0, width]; an empty span
    // yields true.
    for (int x = from; x < to; ++x)
        if (shown[static_cast<std::size_t>(x)] != what)
            return false;
    return true;
}

class AFXColorfulProgressIndicatorTest : public testing::Test {
protected:
    AFXColorfulProgressIndicatorTest() {
        bar_.setColorValue(kFill);
        bar_.setBackgroundColorValue(kTrack);
        // A width of 200 makes the expected fill ends easy to read: the fraction times 200, e.g.
        // 0.5 gives 100.
        bar_.resize(200, AFXColorfulProgressIndicator::kHeight);
        // Values apply at once (tests that look at slides turn this on).
        bar_.setAnimates(false);
        // The bar must be shown so that grab() renders it and the on-screen condition for stripe
        // animation can hold.
        bar_.show();
    }
    AFXColorfulProgressIndicator bar_;
};

TEST_F(AFXColorfulProgressIndicatorTest, FillCoversItsFractionOfTheTrack) {
    struct Case {
        double min, max, value;
        int fillEnd;  // where the fill ends, in pixels of 200
    };
    // Worked mappings: 12.5 in 10..20 is (12.5 - 10) / (20 - 10) = 0.25, so 50 px; 1.7 clamps to
    // 200; -0.5 clamps to 0; a range with min equal to max gives no fill at all.
    const Case cases[] = {
        {0, 1, 0.0, 0},     {0, 1, 0.5, 100}, {0, 1, 1.0, 200}, {0, 1, 1.7, 200},  // capped
        {0, 1, -0.5, 0},                   // below the minimum
        {10, 20, 12.5, 50}, {3, 3, 3, 0},  // empty range: no fill
    };
    // The cases run in turn on one bar, so each also checks the layout after the previous case's
    // min, max and value were changed.
    for (const Case& c : cases) {
        bar_.setMinValue(c.min);
        bar_.setMaxValue(c.max);
        bar_.setDoubleValue(c.value);
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.value);
        EXPECT_EQ(bar_.trackFrame(), QRectF(0, 0, 200, 6));
        EXPECT_EQ(bar_.fillFrame(), QRectF(0, 0, c.fillEnd, 6));
        const auto shown = along(bar_);
        // The rounded ends blend; the rest is plain.
        if (c.fillEnd > 6) {
            EXPECT_TRUE(only(shown, 3, c.fillEnd - 3, fill));
        }
        if (c.fillEnd < 194) {
            EXPECT_TRUE(only(shown, c.fillEnd + 3, 197, track));
        }
        // With no fill, no pixel anywhere on the row may be exactly the fill colour.
        if (c.fillEnd == 0) {
            EXPECT_TRUE(std::find(shown.begin(), shown.end(), fill) == shown.end());
        }
    }
}

// At a full bar the track is laid out again on a resize too: a translucent fill shows it.
TEST_F(AFXColorfulProgressIndicatorTest, TrackFollowsAResizeAtAFullBar) {
    // Half-alpha red: where the track lies underneath, the blend has both red and blue above 0x40,
    // but with no track underneath the blue would be missing.
    const QColor translucent(0xFF, 0x00, 0x00, 0x80);
    bar_.setColorValue(translucent);
    bar_.setDoubleValue(1.0);
    bar_.resize(300, AFXColorfulProgressIndicator::kHeight);
    EXPECT_EQ(bar_.trackFrame(), QRectF(0, 0, 300, 6));
    const QImage image = bar_.grab().toImage();
    // x = 100 lay inside the old 200-pixel width; x = 250 exists only after the resize to 300.
    const QColor left(image.pixel(100, 3));
    const QColor right(image.pixel(250, 3));
    EXPECT_EQ(right, left) << "the part beyond the old width has the track under the fill";
    EXPECT_GT(left.blue(), 0x40);
    EXPECT_GT(left.red(), 0x40);
}

TEST_F(AFXColorfulProgressIndicatorTest, UnchangedValuesCostNothingAndChangesSlideOnScreen) {
    bar_.setDoubleValue(0.25);
    // Baseline for the counter: setting the same value, min, max and colour again must not add a
    // layout.
    const int layouts = bar_.layoutCount();
    bar_.setDoubleValue(0.25);
    bar_.setMinValue(0.0);
    bar_.setMaxValue(1.0);
    bar_.setColorValue(kFill);
    EXPECT_EQ(bar_.layoutCount(), layouts);
    EXPECT_EQ(bar_.fillAnimation(), nullptr);

    bar_.setAnimates(true);
    bar_.setDoubleValue(0.25);
    EXPECT_EQ(bar_.fillAnimation(), nullptr) << "the same value does not animate";
    // A change from 0.25 to 0.75 on 200 px starts the fill at 50 wide and slides it to 150 over
    // 250 ms; the wait allows up to 5 s.
    bar_.setDoubleValue(0.75);
    ASSERT_NE(bar_.fillAnimation(), nullptr);
    EXPECT_EQ(bar_.fillAnimation()->duration(), 250);
    EXPECT_EQ(bar_.fillFrame().width(), 50) << "it starts where it was";
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_.fillFrame().width() == 150; }, 5000));

    // With animation off, the next value applies at once: 0.5 gives 100 px and leaves no animation
    // object.
    bar_.setAnimates(false);
    bar_.setDoubleValue(0.5);
    EXPECT_EQ(bar_.fillAnimation(), nullptr);
    EXPECT_EQ(bar_.fillFrame().width(), 100);
}

TEST_F(AFXColorfulProgressIndicatorTest, StripesSlideWhileIndeterminateAndOnScreen) {
    // The bar is hidden first, so that turning on indeterminate alone is seen not to start the
    // animation.
    bar_.hide();
    bar_.setDoubleValue(0.5);
    bar_.setIndeterminate(true);
    EXPECT_FALSE(bar_.isAnimating()) << "not on screen";
    // The stripes are laid out twice the bar's width, starting one width to the left: x runs from
    // -200 to 200.
    EXPECT_EQ(bar_.stripesFrame(), QRectF(-200, 0, 400, 6));
    // The pattern repeats every bar width: A at both ends, B in the middle.
    const QImage still = bar_.grab().toImage();
    // The middle pixel must be exactly colour B; the pixel near the start is only bounded by
    // channel, since it is colour A at an antialiased edge.
    EXPECT_EQ(QColor(still.pixel(100, 3)), AFXColorfulProgressIndicator::stripeColorB());
    const QColor nearStart(still.pixel(4, 3));
    EXPECT_LT(nearStart.red(), 0x10);
    EXPECT_LT(nearStart.green(), 0x88);

    bar_.show();
    EXPECT_TRUE(bar_.isAnimating());
    const int layouts = bar_.layoutCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_.animationProgress() > 0.2; }, 5000));
    // Only the fractional part of the progress matters: a phase of 0.3 puts the stripes at x =
    // (0.3 - 1) * 200 = -140.
    const double phase = bar_.animationProgress() - std::floor(bar_.animationProgress());
    EXPECT_DOUBLE_EQ(bar_.stripesFrame().x(), (phase - 1.0) * 200);
    EXPECT_NE(bar_.grab().toImage(), still) << "the stripes moved";

    // One period a second, drawn at a modest rate.
    QTest::qWait(1000);
    // One period a second means that more than one period has passed after a second; the layouts
    // in that time must stay below twice kStripeFramesPerSecond.
    EXPECT_GT(bar_.animationProgress(), 1.0);
    EXPECT_LT(bar_.layoutCount() - layouts,
              2 * AFXColorfulProgressIndicator::kStripeFramesPerSecond);

    // Hiding the bar must freeze the progress: it is read again after 100 ms and must be
    // unchanged.
    bar_.hide();
    EXPECT_FALSE(bar_.isAnimating());
    const double stopped = bar_.animationProgress();
    QTest::qWait(100);
    EXPECT_EQ(bar_.animationProgress(), stopped);

    bar_.show();
    // Leaving indeterminate mode resets the progress to 0 and draws the 0.5 value set earlier:
    // fill on 3..96, track on 103..196.
    bar_.setIndeterminate(false);
    EXPECT_FALSE(bar_.isAnimating());
    EXPECT_EQ(bar_.animationProgress(), 0.0);
    const auto shown = along(bar_);
    EXPECT_TRUE(only(shown, 3, 97, fill));
    EXPECT_TRUE(only(shown, 103, 197, track));
}

// Each name must resolve through the meta-object and be writable. A write through setProperty must
// reach doubleValue, a new bar animates by default, and its height hint is 6.
TEST(AFXColorfulProgressIndicatorBindingsTest, PropertiesAreNamedForBindings) {
    AFXColorfulProgressIndicator bar;
    for (const char* name : {"doubleValue", "colorValue", "minValue", "maxValue", "animates",
                             "enabled", "backgroundColorValue", "indeterminate"}) {
        const int index = bar.metaObject()->indexOfProperty(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_TRUE(bar.metaObject()->property(index).isWritable()) << name;
    }
    EXPECT_TRUE(bar.setProperty("doubleValue", 0.3));
    EXPECT_EQ(bar.doubleValue(), 0.3);
    EXPECT_TRUE(bar.animates());
    EXPECT_EQ(bar.sizeHint().height(), 6);
}

}  // namespace
