/*
 * Tests the onboarding screen view. The three screen factories each hand back one shared view with
 * its own top pane, title, description and identifiers. Replacing the top pane puts the new one in
 * the placeholder and deletes the old one. Hiding and showing, with or without animation, set the
 * labels' opacity and call the completion exactly once. The animated show waits for both the
 * labels' fade and the pane's own animation.
 */
#include "Installer/UI/Onboarding/AFXOnboardingContentView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "Installer/UI/Onboarding/AFXAnimationSupport.h"
#include "Installer/UI/Onboarding/AFXFirstScreenTopPaneView.h"
#include "Installer/UI/Onboarding/AFXSecondScreenTopPaneView.h"
#include "Installer/UI/Onboarding/AFXThirdScreenTopPaneView.h"

namespace {

TEST(AFXOnboardingContentViewTest, EachScreenIsMadeOnceWithItsPaneAndTexts) {
    // One row per screen: the factory to call, the class name its pane must report, the exact
    // title and the start of the description. Only a prefix of the description is compared, so its
    // tail may change.
    struct Screen {
        AFXOnboardingContentView* (*make)();
        const char* paneClass;
        QString title;
        QString descriptionStart;
    };
    const Screen screens[] = {
        {&AFXOnboardingContentView::firstScreenContentView, "AFXFirstScreenTopPaneView",
         QStringLiteral("Welcome to Tidewell Vavorav"),
         QStringLiteral("Tidewell Vavorav comes to you through Quorix.")},
        {&AFXOnboardingContentView::secondScreenContentView, "AFXSecondScreenTopPaneView",
         QStringLiteral("One subscription, a whole shelf of apps"),
         QStringLiteral("Quorix gathers carefully chosen apps")},
        {&AFXOnboardingContentView::thirdScreenContentView, "AFXThirdScreenTopPaneView",
         QStringLiteral("Something for every task"),
         QStringLiteral("From writing and design to finance")},
    };
    for (const Screen& screen : screens) {
        AFXOnboardingContentView* view = screen.make();
        ASSERT_NE(view, nullptr);
        // A second call to the factory must give back the identical pointer, so each screen's view
        // is built once and kept.
        EXPECT_EQ(screen.make(), view) << "the same object on every request";
        ASSERT_NE(view->topPaneView(), nullptr);
        EXPECT_STREQ(view->topPaneView()->metaObject()->className(), screen.paneClass);
        EXPECT_EQ(view->topPaneView()->parentWidget(), view->topPanePlaceholderView());
        EXPECT_EQ(view->titleField()->text(), screen.title);
        EXPECT_TRUE(view->descriptionField()->text().startsWith(screen.descriptionStart))
            << view->descriptionField()->text().toStdString();
        // A literal "%@" left in the description would mean a placeholder in it was never filled
        // in.
        EXPECT_FALSE(view->descriptionField()->text().contains(QStringLiteral("%@")));

        // Each of the three widgets must carry the same identifier as both its object name and its
        // accessible name.
        for (auto [widget, identifier] :
             {std::pair<QWidget*, const char*>{view, "installer.onboarding-content-view"},
              {view->titleField(), "installer.onboarding-title"},
              {view->descriptionField(), "installer.onboarding-description"}}) {
            EXPECT_EQ(widget->objectName(), QString::fromLatin1(identifier));
            EXPECT_EQ(widget->accessibleName(), QString::fromLatin1(identifier));
        }
    }
    EXPECT_NE(AFXOnboardingContentView::firstScreenContentView(),
              AFXOnboardingContentView::secondScreenContentView());
}

TEST(AFXOnboardingContentViewTest, TopPaneIsReplacedAndFillsThePlaceholder) {
    AFXOnboardingContentView view(new AFXTopPaneView, QStringLiteral("t"), QStringLiteral("d"));
    // QPointer turns null when the pane is destroyed, which is how its deletion is observed below.
    QPointer<AFXTopPaneView> old = view.topPaneView();
    auto* replacement = new AFXTopPaneView;
    view.setTopPaneView(replacement);
    EXPECT_EQ(view.topPaneView(), replacement);
    EXPECT_EQ(replacement->parentWidget(), view.topPanePlaceholderView());
    EXPECT_EQ(replacement->geometry(), view.topPanePlaceholderView()->rect());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->parentWidget(), nullptr) << "the old pane is taken out";
    // The old pane is gone only after deferred deletions are delivered, so the test processes
    // events and flushes DeferredDelete before checking the pointer.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old) << "and deleted";
}

TEST(AFXOnboardingContentViewTest, WithoutAnimationLabelsChangeAtOnceAndTheCompletionRunsOnce) {
    AFXOnboardingContentView view(new AFXTopPaneView, QStringLiteral("t"), QStringLiteral("d"));
    // Shown so that isVisible() on the pane reflects the pane's own flag; under a hidden parent it
    // would read false either way.
    view.show();
    int completions = 0;
    // Without animation the completion runs before hideAnimated returns, so the count is already 1
    // on the next line.
    view.hideAnimated(false, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(view.labelsOpacity(), 0.0);
    EXPECT_FALSE(view.topPaneView()->isVisible());
    view.showAnimated(false, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(view.labelsOpacity(), 1.0);
    EXPECT_TRUE(view.topPaneView()->isVisible());
}

TEST(AFXOnboardingContentViewTest, AnimatedShowFadesTheLabelsAndCompletesWhenThePaneHasToo) {
    AFXOnboardingContentView view(AFXTopPaneView::thirdScreenTopPaneView(), QStringLiteral("t"),
                                  QStringLiteral("d"));
    view.show();
    int completions = 0;
    view.showAnimated(true, [&] { ++completions; });
    // The fade is driven by hand: jumping it to its total duration ends it at once instead of
    // waiting 300 ms.
    QPropertyAnimation* fade = view.labelsAnimation();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 300);
    EXPECT_EQ(fade->easingCurve(), AFXEaseInEaseOutTimingFunction());
    EXPECT_EQ(fade->startValue().toDouble(), 0.0);
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    EXPECT_EQ(view.labelsOpacity(), 0.0);

    // The labels are done first; the third screen's pane runs a second in all.
    fade->setCurrentTime(fade->totalDuration());
    EXPECT_EQ(view.labelsOpacity(), 1.0);
    EXPECT_EQ(completions, 0);
    ASSERT_NE(view.topPaneView()->runningAnimation(), nullptr);
    view.topPaneView()->finishRunningAnimation();
    EXPECT_EQ(completions, 1);

    view.hideAnimated(true, [&] { ++completions; });
    ASSERT_NE(view.labelsAnimation(), nullptr);
    EXPECT_EQ(view.labelsAnimation()->objectName(), QStringLiteral("labelsHide"));
    // Both finish in real time, and the completion comes once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 2; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(view.labelsOpacity(), 0.0);
}

}  // namespace
