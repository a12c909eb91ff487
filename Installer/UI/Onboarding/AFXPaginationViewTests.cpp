/*
 * Tests the page row through a recording delegate. It covers the default of three numbered pages
 * with the first selected, next and previous stopping at the ends, silent index setting, clicks
 * reported as user actions, refusal of every request while disabled, and the selected page's
 * colours and drawn pill. The fixture shows the view so real mouse clicks are delivered, and it
 * snapshots the selection as one flag per button.
 */
#include "Installer/UI/Onboarding/AFXPaginationView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <tuple>
#include <vector>

#include "Installer/UI/Onboarding/AFXPageNumberView.h"
#include "Installer/UI/Onboarding/AFXPaginationViewDelegate.h"

namespace {

struct RecordingDelegate : AFXPaginationViewDelegate {
    // Every delegate call in order, as view, page index and user-action flag, so a test can
    // compare the whole sequence at once.
    std::vector<std::tuple<AFXPaginationView*, int, bool>> calls;
    void paginationViewDidSelectPage(AFXPaginationView* view, int pageIndex,
                                     bool isUserAction) override {
        calls.emplace_back(view, pageIndex, isUserAction);
    }
};

class AFXPaginationViewTest : public testing::Test {
protected:
    AFXPaginationViewTest() {
        view_.setDelegate(&delegate_);
        // Shown so that QTest clicks reach the buttons.
        view_.show();
    }
    // Clicks the button at its centre with the left button, the only button the page view reacts
    // to.
    void click(int index) { QTest::mouseClick(view_.pageNumberViews()[index], Qt::LeftButton); }
    // One flag per button in order, e.g. {false, true, false} while the second page is selected.
    std::vector<bool> selection() const {
        std::vector<bool> selected;
        for (auto* page : view_.pageNumberViews())
            selected.push_back(page->isSelected());
        return selected;
    }

    AFXPaginationView view_;
    RecordingDelegate delegate_;
};

TEST_F(AFXPaginationViewTest, StartsWithThreeNumberedPagesTheFirstSelected) {
    EXPECT_EQ(view_.pagesCount(), 3);
    EXPECT_TRUE(view_.isPaginationEnabled());
    EXPECT_EQ(view_.currentPageIndex(), 0);
    ASSERT_EQ(view_.pageNumberViews().size(), 3);
    for (int index = 0; index < 3; ++index) {
        auto* page = view_.pageNumberViews()[index];
        EXPECT_EQ(page->pageNumber(), index + 1);
        EXPECT_EQ(page->pageNumberLabel()->text(), QString::number(index + 1));
    }
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false}));

    // Rebuilding with 5 pages resets the selection to the first page.
    view_.setPagesCount(5);
    EXPECT_EQ(view_.pageNumberViews().size(), 5);
    EXPECT_EQ(view_.pageNumberViews().back()->pageNumber(), 5);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(AFXPaginationViewTest, NextAndPreviousStopAtTheEndsAndTellTheDelegateWithTheFlag) {
    // Trace: from index 0, previous would give -1 and is refused; next twice reaches 1 and then 2;
    // a third next would give 3 and is refused; previous returns to 1. Only the three moves reach
    // the delegate, each with the flag passed in.
    EXPECT_FALSE(view_.selectPreviousPageWithUserAction(true));
    EXPECT_TRUE(view_.selectNextPageWithUserAction(false));
    EXPECT_TRUE(view_.selectNextPageWithUserAction(true));
    EXPECT_EQ(view_.currentPageIndex(), 2);
    EXPECT_FALSE(view_.selectNextPageWithUserAction(true));
    EXPECT_EQ(view_.currentPageIndex(), 2);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(view_.selectPreviousPageWithUserAction(true));
    EXPECT_EQ(delegate_.calls, (std::vector<std::tuple<AFXPaginationView*, int, bool>>{
                                   {&view_, 1, false}, {&view_, 2, true}, {&view_, 1, true}}));
}

TEST_F(AFXPaginationViewTest, SettingTheIndexIgnoresOutOfRangeAndDoesNotTellTheDelegate) {
    // -1 is below the range, 3 is one past the last of three pages, and 7 is far past it; none of
    // them moves the index.
    for (int index : {-1, 3, 7}) {
        view_.setCurrentPageIndex(index);
        EXPECT_EQ(view_.currentPageIndex(), 0) << index;
    }
    view_.setCurrentPageIndex(2);
    EXPECT_EQ(view_.currentPageIndex(), 2);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(delegate_.calls.empty());
}

TEST_F(AFXPaginationViewTest, ClicksSelectAndTellTheDelegateEvenForTheSelectedPage) {
    click(2);
    // The second click on the already selected page still reaches the delegate.
    click(2);
    click(0);
    EXPECT_EQ(view_.currentPageIndex(), 0);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(delegate_.calls, (std::vector<std::tuple<AFXPaginationView*, int, bool>>{
                                   {&view_, 2, true}, {&view_, 2, true}, {&view_, 0, true}}));
}

TEST_F(AFXPaginationViewTest, WhileDisabledClicksNextAndPreviousAreIgnored) {
    view_.setCurrentPageIndex(1);
    // Disabling makes Qt withhold mouse presses from the buttons and makes every selection request
    // return early, so nothing below changes the state or calls the delegate.
    view_.setEnabled(false);
    EXPECT_FALSE(view_.isPaginationEnabled());
    click(2);
    EXPECT_FALSE(view_.selectNextPageWithUserAction(true));
    EXPECT_FALSE(view_.selectPreviousPageWithUserAction(true));
    view_.setCurrentPageIndex(0);
    EXPECT_EQ(view_.currentPageIndex(), 1);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(delegate_.calls.empty());

    view_.setEnabled(true);
    click(2);
    EXPECT_EQ(view_.currentPageIndex(), 2);
    EXPECT_EQ(delegate_.calls.size(), 1u);
}

TEST_F(AFXPaginationViewTest, SelectedPageIsBlueOnAGreyPillAndOthersBlack) {
    // Sized so the buttons get their full 28 pixel height before the pill is grabbed.
    view_.resize(200, AFXPageNumberView::kSide);
    auto* selected = view_.pageNumberViews()[0];
    auto* other = view_.pageNumberViews()[1];
    EXPECT_EQ(selected->pageNumberLabel()->palette().color(QPalette::WindowText),
              QColor(0x26, 0x80, 0xFD));
    EXPECT_EQ(other->pageNumberLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_TRUE(selected->selectedBackgroundView()->isVisible());
    EXPECT_FALSE(other->selectedBackgroundView()->isVisible());

    // The pill is drawn: grey in the middle of its left edge area, nothing in its corner
    // (the corners are rounded by half the height).
    const QImage pill = selected->selectedBackgroundView()->grab().toImage();
    // The pill has the button's 28 by 28 size, so with radius 14 it is a circle. Pixels (14, 2)
    // near the top middle and (3, 14) near the left middle lie inside it, while the corner (0, 0)
    // lies outside and stays unpainted.
    const int side = pill.height();
    EXPECT_EQ(QColor(pill.pixel(side / 2, 2)), QColor(0xF3, 0xF3, 0xF3));
    EXPECT_EQ(QColor(pill.pixel(3, side / 2)), QColor(0xF3, 0xF3, 0xF3));
    EXPECT_NE(QColor(pill.pixel(0, 0)), QColor(0xF3, 0xF3, 0xF3));

    // Disabled, the look stays.
    view_.setEnabled(false);
    EXPECT_EQ(selected->pageNumberLabel()->palette().color(QPalette::WindowText),
              QColor(0x26, 0x80, 0xFD));
}

}  // namespace
