/*
 * Builds a left-packed row of page buttons inside a container and keeps at most one of them
 * selected. setPagesCount rebuilds the buttons through setupUI. setCurrentPageIndex moves the
 * highlight silently, while the offset and click paths move it and then report to the delegate.
 * Every path first checks the view's own enabled flag.
 */
#include "Installer/UI/Onboarding/AFXPaginationView.h"

#include <QHBoxLayout>

#include "Installer/UI/Onboarding/AFXPageNumberView.h"
#include "Installer/UI/Onboarding/AFXPaginationViewDelegate.h"

AFXPaginationView::AFXPaginationView(QWidget* parent) : QWidget(parent) {
    pagesContainer_ = new QWidget(this);
    pagesContainer_->setObjectName(QStringLiteral("pagesContainer"));
    pagesLayout_ = new QHBoxLayout(pagesContainer_);
    pagesLayout_->setContentsMargins(0, 0, 0, 0);
    pagesLayout_->setSpacing(0);
    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(pagesContainer_);
    setPagesCount(3);
}

void AFXPaginationView::setPagesCount(int pagesCount) {
    // A negative count is treated as zero, which leaves an empty row with index 0.
    pagesCount_ = pagesCount < 0 ? 0 : pagesCount;
    setupUI();
}

void AFXPaginationView::setupUI() {
    // Old buttons are deleted and every layout item, the old trailing stretch included, is removed
    // before rebuilding, so repeated calls do not stack stretches.
    qDeleteAll(pageNumberViews_);
    pageNumberViews_.clear();
    while (QLayoutItem* item = pagesLayout_->takeAt(0))
        delete item;
    for (int number = 1; number <= pagesCount_; ++number) {
        auto* page = new AFXPageNumberView(pagesContainer_);
        page->setPageNumber(number);
        page->setDelegate(this);
        pageNumberViews_.append(page);
        pagesLayout_->addWidget(page);
    }
    // The trailing stretch takes the spare width, which keeps the buttons packed to the left.
    pagesLayout_->addStretch();
    currentPageIndex_ = 0;
    if (!pageNumberViews_.isEmpty())
        pageNumberViews_.front()->setSelected(true);
}

void AFXPaginationView::setCurrentPageIndex(int currentPageIndex) {
    // Example with 3 pages at index 0: 3 and -1 are refused as out of range, 0 is refused as the
    // current one, and 2 moves the highlight.
    if (!isPaginationEnabled() || currentPageIndex < 0 || currentPageIndex == currentPageIndex_ ||
        currentPageIndex >= pagesCount_)
        return;
    if (currentPageIndex_ < pageNumberViews_.size())
        pageNumberViews_[currentPageIndex_]->setSelected(false);
    currentPageIndex_ = currentPageIndex;
    pageNumberViews_[currentPageIndex_]->setSelected(true);
}

bool AFXPaginationView::selectNextPageWithUserAction(bool isUserAction) {
    return selectPageByOffset(1, isUserAction);
}

bool AFXPaginationView::selectPreviousPageWithUserAction(bool isUserAction) {
    return selectPageByOffset(-1, isUserAction);
}

// Example: at index 2 of 3, an offset of +1 gives 3, which is out of range, so false is returned
// and the delegate is not told.
bool AFXPaginationView::selectPageByOffset(int offset, bool isUserAction) {
    const int target = currentPageIndex_ + offset;
    if (!isPaginationEnabled() || target < 0 || target >= pagesCount_)
        return false;
    setCurrentPageIndex(target);
    if (delegate_)
        delegate_->paginationViewDidSelectPage(this, currentPageIndex_, isUserAction);
    return true;
}

void AFXPaginationView::pageNumberViewWasSelected(AFXPageNumberView* pageNumberView) {
    // indexOf yields -1 for a button not in the list, and such a button is ignored.
    const int index = static_cast<int>(pageNumberViews_.indexOf(pageNumberView));
    if (index < 0 || !isPaginationEnabled())
        return;
    setCurrentPageIndex(index);
    // Reported even when the clicked page was already current and setCurrentPageIndex did nothing.
    if (delegate_)
        delegate_->paginationViewDidSelectPage(this, index, true);
}
