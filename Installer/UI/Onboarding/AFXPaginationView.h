#pragma once

#include <QList>
#include <QWidget>

#include "Installer/UI/Onboarding/AFXPageNumberViewDelegate.h"

class QHBoxLayout;
class AFXPageNumberView;
class AFXPaginationViewDelegate;

// The row of numbered page buttons under the slideshow (three pages unless told otherwise,
// the first selected). Clicking a button selects its page and tells the delegate as a user
// action (also when it was selected already); next and previous move by one and tell the
// delegate with the caller's flag. Arrow keys are not handled here: the window maps them to
// selectNextPageWithUserAction / selectPreviousPageWithUserAction.
//
// "Enabled" is QWidget's own setEnabled(): while this view is disabled, clicks do not reach
// its buttons and every selection request is refused. The buttons look the same either way.
// Only the view's own flag counts (a disabled ancestor does not refuse requests).
//
// Thread rule: main thread only.
class AFXPaginationView : public QWidget, private AFXPageNumberViewDelegate {
    Q_OBJECT

public:
    explicit AFXPaginationView(QWidget* parent = nullptr);

    AFXPaginationViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AFXPaginationViewDelegate* delegate) { delegate_ = delegate; }

    // Whether this view accepts selections (its own enabled flag).
    bool isPaginationEnabled() const { return !testAttribute(Qt::WA_ForceDisabled); }

    int pagesCount() const { return pagesCount_; }
    // Rebuilds the buttons, numbered 1 to `pagesCount`, and selects the first.
    void setPagesCount(int pagesCount);
    int currentPageIndex() const { return currentPageIndex_; }
    // Moves the selection; ignored while disabled, and for an index out of range or the
    // current one. The delegate is not told.
    void setCurrentPageIndex(int currentPageIndex);
    // True when the selection moved (the delegate has been told).
    bool selectNextPageWithUserAction(bool isUserAction);
    bool selectPreviousPageWithUserAction(bool isUserAction);

    QWidget* pagesContainer() const { return pagesContainer_; }
    const QList<AFXPageNumberView*>& pageNumberViews() const { return pageNumberViews_; }

private:
    void setupUI();
    bool selectPageByOffset(int offset, bool isUserAction);
    void pageNumberViewWasSelected(AFXPageNumberView* pageNumberView) override;

    AFXPaginationViewDelegate* delegate_ = nullptr;
    int pagesCount_ = 0;
    int currentPageIndex_ = 0;
    QWidget* pagesContainer_ = nullptr;
    QHBoxLayout* pagesLayout_ = nullptr;
    QList<AFXPageNumberView*> pageNumberViews_;
};
