#pragma once

class AFXPageNumberView;

// Told when a page button is clicked. Thread rule: main thread only.
class AFXPageNumberViewDelegate {
public:
    virtual ~AFXPageNumberViewDelegate() = default;
    virtual void pageNumberViewWasSelected(AFXPageNumberView* pageNumberView) = 0;
};
