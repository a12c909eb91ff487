/*
 * Checks the top panes through their visible effects: the named steps in the running animation
 * tree, the start and end frames of the geometry animations, the temporary snapshot labels that
 * stand in for hidden parts, and how many times completions run. Each test builds panes inside a
 * shown 700 by 400 host, drives the animation by finishing it or setting its time, and reads the
 * results back. The helpers find steps by object name, so renaming a step in the pane code breaks
 * these lookups.
 */
#include "Installer/UI/Onboarding/AFXTopPaneView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "Installer/UI/Onboarding/AFXAnimationSupport.h"
#include "Installer/UI/Onboarding/AFXFirstScreenTopPaneView.h"
#include "Installer/UI/Onboarding/AFXInstallerResources.h"
#include "Installer/UI/Onboarding/AFXSecondScreenTopPaneView.h"
#include "Installer/UI/Onboarding/AFXThirdScreenTopPaneView.h"

namespace {

// Only visible snapshots count: a removed snapshot is hidden at once but deleted later, so hidden
// ones are skipped.
QList<QLabel*> snapshots(const QWidget* pane) {
    QList<QLabel*> found;
    for (QLabel* label :
         pane->findChildren<QLabel*>(QStringLiteral("snapshot"), Qt::FindDirectChildrenOnly))
        if (label->isVisible())
            found.append(label);
    return found;
}

bool hasOpaquePixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    // Samples every second pixel in each direction and stops at the first one with any alpha. A
    // null pixmap gives an empty image and so returns false.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// The animation named `name` inside the pane's running animation.
template <class T = QAbstractAnimation>
T* step(AFXTopPaneView& pane, const char* name) {
    // Matches the running animation itself first, then searches its descendants recursively. Both
    // qobject_cast and findChild give null when the type does not match.
    QAbstractAnimation* running = pane.runningAnimation();
    if (!running)
        return nullptr;
    if (running->objectName() == QLatin1String(name))
        return qobject_cast<T*>(running);
    return running->findChild<T*>(QString::fromLatin1(name));
}

// The frame animations of a step, in the order they were added.
QList<QPropertyAnimation*> frameAnimations(QAbstractAnimation* step) {
    QList<QPropertyAnimation*> frames;
    // Keeps only the geometry animations, dropping the opacity animations that share each step.
    for (auto* animation : step->findChildren<QPropertyAnimation*>())
        if (animation->propertyName() == "geometry")
            frames.append(animation);
    return frames;
}

class AFXTopPaneViewTest : public testing::Test {
protected:
    void SetUp() override {
        host_.resize(700, 400);
        host_.show();
    }
    template <class Pane>
    Pane* make() {
        // Panes are children of the shown host, so they become visible and are deleted with it.
        auto* pane = new Pane(&host_);
        pane->show();
        return pane;
    }
    QWidget host_;
    int completions_ = 0;
    // Each call returns a callback that adds to the same completions_ total.
    std::function<void()> count() {
        return [this] { ++completions_; };
    }
};

TEST_F(AFXTopPaneViewTest, FirstPaneGrowsItsIconFromFifteenPointsInside) {
    auto* pane = make<AFXFirstScreenTopPaneView>();
    EXPECT_EQ(pane->objectName(), QStringLiteral("installer.onboarding-top-pane"));
    EXPECT_EQ(pane->accessibleName(), QStringLiteral("installer.onboarding-top-pane"));
    EXPECT_EQ(pane->iconView()->accessibleName(),
              QStringLiteral("installer.onboarding-top-pane-icon"));
    EXPECT_TRUE(hasOpaquePixels(pane->iconView()->pixmap()));

    const QRect frame = pane->iconViewPlaceholder()->geometry();
    pane->showAnimated(true, count());
    auto* grow = step<QPropertyAnimation>(*pane, "iconShow");
    ASSERT_NE(grow, nullptr);
    EXPECT_EQ(grow->duration(), 300);
    EXPECT_EQ(grow->easingCurve(), AFXDefaultTimingFunction());
    // The icon starts 15 px inside its placeholder's frame on every side and grows to that frame
    // over 300 ms.
    EXPECT_EQ(grow->startValue().toRect(), frame.adjusted(15, 15, -15, -15));
    EXPECT_EQ(grow->endValue().toRect(), frame);
    EXPECT_FALSE(pane->iconViewPlaceholder()->isVisible());
    EXPECT_EQ(snapshots(pane).size(), 1);

    // Jumping to the end runs the completion once and swaps the snapshot back for the real
    // placeholder.
    pane->finishRunningAnimation();
    EXPECT_EQ(completions_, 1);
    EXPECT_TRUE(pane->iconViewPlaceholder()->isVisible());
    EXPECT_TRUE(snapshots(pane).isEmpty());

    pane->hideAnimated(true, count());
    auto* shrink = step<QPropertyAnimation>(*pane, "iconHide");
    ASSERT_NE(shrink, nullptr);
    EXPECT_EQ(shrink->duration(), 300);
    EXPECT_EQ(shrink->startValue().toRect(), frame);
    EXPECT_EQ(shrink->endValue().toRect(), frame.adjusted(15, 15, -15, -15));
    pane->finishRunningAnimation();
    EXPECT_EQ(completions_, 2);
    // The last frame stays a moment after the completion, then goes.
    EXPECT_EQ(snapshots(pane).size(), 1);
    // Polls for up to five seconds for the lingering snapshot to go, then checks that no extra
    // completion ran.
    EXPECT_TRUE(QTest::qWaitFor([&] { return snapshots(pane).isEmpty(); }, 5000));
    EXPECT_FALSE(pane->iconViewPlaceholder()->isVisible());
    EXPECT_EQ(completions_, 2);
}

TEST_F(AFXTopPaneViewTest, ThirdPaneShowsIconFromPointThreeAndPartsFromPointFourToOne) {
    auto* pane = make<AFXThirdScreenTopPaneView>();
    pane->showAnimated(true, count());
    QAbstractAnimation* show = pane->runningAnimation();
    ASSERT_NE(show, nullptr);
    // With showingDelay 0.3 the icon waits 300 ms and the parts wait 400 ms, so the total is 400 +
    // 600 = 1000 ms.
    EXPECT_EQ(show->totalDuration(), 1000);

    auto* iconSequence = step(*pane, "iconShowSequence");
    auto* partsSequence = step(*pane, "partsShowSequence");
    ASSERT_TRUE(iconSequence && partsSequence);
    EXPECT_EQ(iconSequence->findChild<QPauseAnimation*>(QStringLiteral("delay"))->duration(), 300);
    EXPECT_EQ(partsSequence->findChild<QPauseAnimation*>(QStringLiteral("delay"))->duration(), 400);
    auto* icon = step(*pane, "iconShow");
    auto* parts = step(*pane, "partsShow");
    ASSERT_TRUE(icon && parts);
    EXPECT_EQ(icon->totalDuration(), 300);
    EXPECT_EQ(parts->totalDuration(), 600);
    for (auto* animation : show->findChildren<QPropertyAnimation*>())
        EXPECT_EQ(animation->easingCurve(), AFXDefaultTimingFunction());

    const QRect iconFrame = pane->iconView()->geometry();
    const QRect left = pane->leftPartContainer()->geometry();
    const QRect right = pane->rightPartContainer()->geometry();
    const auto iconFrames = frameAnimations(icon);
    ASSERT_EQ(iconFrames.size(), 1);
    // The icon starts 10 px larger on every side. The left part starts 40 px wider on its left
    // edge, and the right part 40 px wider on its right edge.
    EXPECT_EQ(iconFrames[0]->startValue().toRect(), iconFrame.adjusted(-10, -10, 10, 10));
    EXPECT_EQ(iconFrames[0]->endValue().toRect(), iconFrame);
    const auto partFrames = frameAnimations(parts);
    ASSERT_EQ(partFrames.size(), 2);
    EXPECT_EQ(partFrames[0]->startValue().toRect(), left.adjusted(-40, 0, 0, 0));
    EXPECT_EQ(partFrames[0]->endValue().toRect(), left);
    EXPECT_EQ(partFrames[1]->startValue().toRect(), right.adjusted(0, 0, 40, 0));
    EXPECT_EQ(partFrames[1]->endValue().toRect(), right);
    // Everything starts transparent, so nothing shows during the delays.
    for (QLabel* snapshot : snapshots(pane))
        EXPECT_EQ(AFXSnapshotOpacity(snapshot), 0.0);
    EXPECT_FALSE(pane->iconView()->isVisible());

    // The icon is done at 0.6 s, the completion waits for the parts.
    show->setCurrentTime(700);
    EXPECT_EQ(completions_, 0);
    // Reaching 1000 ms ends the parts step, which runs every finish and then the single
    // completion.
    show->setCurrentTime(1000);
    EXPECT_EQ(completions_, 1);
    for (QWidget* part : {static_cast<QWidget*>(pane->iconView()), pane->leftPartContainer(),
                          pane->rightPartContainer()})
        EXPECT_TRUE(part->isVisible());
    EXPECT_TRUE(snapshots(pane).isEmpty());
}

TEST_F(AFXTopPaneViewTest, SecondPaneKeepsItsIconStillAndSlidesThePartsAtOnce) {
    auto* pane = make<AFXSecondScreenTopPaneView>();
    // With no icon animation and no delay step, the show is only the 600 ms parts slide, and the
    // icon is visible from the start.
    EXPECT_FALSE(pane->shouldAnimateIconView());
    pane->showAnimated(true, count());
    ASSERT_NE(pane->runningAnimation(), nullptr);
    EXPECT_EQ(pane->runningAnimation()->totalDuration(), 600);
    EXPECT_EQ(step(*pane, "iconShow"), nullptr);
    EXPECT_EQ(step(*pane, "delay"), nullptr);
    EXPECT_TRUE(pane->iconView()->isVisible());
    EXPECT_FALSE(pane->leftPartContainer()->isVisible());
    pane->finishRunningAnimation();
    EXPECT_EQ(completions_, 1);
    EXPECT_TRUE(pane->leftPartContainer()->isVisible());
}

// A still icon shown after a delay: it appears when the delay is over, or when the show is
// brought to its end before that.
class DelayedStillIconPane : public AFXSecondScreenTopPaneView {
public:
    using AFXSecondScreenTopPaneView::AFXSecondScreenTopPaneView;
    // A 0.2 s delay adds a 200 ms pause before the 600 ms parts slide, giving 800 ms.
    double showingDelay() const override { return 0.2; }
};

TEST_F(AFXTopPaneViewTest, StillIconAppearsAfterTheDelay) {
    auto* pane = make<DelayedStillIconPane>();
    pane->showAnimated(true, count());
    ASSERT_NE(pane->runningAnimation(), nullptr);
    EXPECT_EQ(pane->runningAnimation()->totalDuration(), 800);
    EXPECT_FALSE(pane->iconView()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->iconView()->isVisible(); }, 5000));
    EXPECT_EQ(completions_, 0) << "the parts still slide";

    // The unanimated hide first finishes the pending show (completion 1), then completes itself
    // (2). The next show, finished at once, makes 3, and its pause's finished signal reveals the
    // icon.
    pane->hideAnimated(false, count());
    pane->showAnimated(true, count());
    pane->finishRunningAnimation();
    EXPECT_TRUE(pane->iconView()->isVisible());
    EXPECT_EQ(completions_, 3);
}

TEST_F(AFXTopPaneViewTest, TwoPartHideShrinksAndFadesEvenWhenThePartsWereHidden) {
    auto* pane = make<AFXThirdScreenTopPaneView>();
    pane->hideAnimated(false, count());
    EXPECT_EQ(completions_, 1);
    EXPECT_FALSE(pane->isVisible());
    // Only the pane is made visible; its icon and part containers stay explicitly hidden from the
    // unanimated hide.
    pane->setVisible(true);  // hidden parts in a visible pane

    pane->hideAnimated(true, count());
    QAbstractAnimation* hide = pane->runningAnimation();
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->totalDuration(), 300);
    auto* parts = step(*pane, "partsHide");
    ASSERT_NE(parts, nullptr);
    const QRect left = pane->leftPartContainer()->geometry();
    const auto frames = frameAnimations(parts);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0]->startValue().toRect(), left);
    EXPECT_EQ(frames[0]->endValue().toRect(), left.adjusted(20, 20, -20, -20));
    ASSERT_NE(step(*pane, "iconHide"), nullptr);
    // The snapshots show the parts, taken while they were hidden.
    const auto shown = snapshots(pane);
    // There are three snapshots, the icon and both parts, and all are opaque and fully shown even
    // though their sources were hidden.
    ASSERT_EQ(shown.size(), 3);
    for (QLabel* snapshot : shown) {
        EXPECT_TRUE(hasOpaquePixels(snapshot->pixmap()));
        EXPECT_EQ(AFXSnapshotOpacity(snapshot), 1.0);
    }

    // Showing meanwhile ends the hide first: both completions, once each.
    pane->showAnimated(false, count());
    // Completion 2 comes from the ended hide and 3 from the show; the short wait lets queued
    // events run to prove nothing adds a fourth.
    EXPECT_EQ(completions_, 3);
    EXPECT_TRUE(pane->leftPartContainer()->isVisible());
    QTest::qWait(20);
    EXPECT_EQ(completions_, 3);
}

TEST_F(AFXTopPaneViewTest, MissingPicturesLeaveTheViewsEmpty) {
    const auto saved = AFXInstallerResources::bundle();
    QTemporaryDir empty;
    // The bundle is swapped for an empty directory only while the pane is built and then restored,
    // so the pane's images fail to load.
    AFXInstallerResources::setBundle(pf::Bundle::bundleWithPath(empty.path().toStdString()));
    std::unique_ptr<AFXThirdScreenTopPaneView> pane(new AFXThirdScreenTopPaneView);
    AFXInstallerResources::setBundle(saved);
    EXPECT_TRUE(pane->iconView()->pixmap().isNull());
    for (QLabel* view : pane->categoryViews())
        EXPECT_TRUE(view->pixmap().isNull());
    int completions = 0;
    // The show still completes even though every picture is empty.
    pane->showAnimated(true, [&] { ++completions; });
    pane->finishRunningAnimation();
    EXPECT_EQ(completions, 1);
}

TEST_F(AFXTopPaneViewTest, PanesShowTheirPictures) {
    auto* second = make<AFXSecondScreenTopPaneView>();
    ASSERT_EQ(second->appViews().size(), 12);
    for (QLabel* view : second->appViews()) {
        EXPECT_TRUE(hasOpaquePixels(view->pixmap())) << view->objectName().toStdString();
        // Each picture is drawn at its label's size, which holds only because layout runs before
        // the images load.
        EXPECT_EQ(view->pixmap().deviceIndependentSize().toSize(), view->size());
    }
    auto* third = make<AFXThirdScreenTopPaneView>();
    ASSERT_EQ(third->categoryViews().size(), 8);
    for (QLabel* view : third->categoryViews())
        EXPECT_TRUE(hasOpaquePixels(view->pixmap()));
    EXPECT_TRUE(hasOpaquePixels(third->iconView()->pixmap()));
}

}  // namespace
