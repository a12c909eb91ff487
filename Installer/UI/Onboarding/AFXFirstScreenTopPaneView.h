#pragma once

#include "Installer/UI/Onboarding/AFXTopPaneView.h"

// The first screen's picture: the vendor app's icon ("App0") in a frame that grows into
// place when shown (from 15 points smaller on every side, 0.3 s) and shrinks when hidden.
//
// Thread rule: main thread only.
class AFXFirstScreenTopPaneView : public AFXTopPaneView {
    Q_OBJECT

public:
    static constexpr int kIconSide = 168;
    static constexpr int kInset = 15;
    static constexpr int kDurationMs = 300;
    static constexpr int kSnapshotRemovalDelayMs = 10;

    explicit AFXFirstScreenTopPaneView(QWidget* parent = nullptr);

    QWidget* iconViewPlaceholder() const { return iconViewPlaceholder_; }

    void showAnimated(bool animated, std::function<void()> completion) override;
    void hideAnimated(bool animated, std::function<void()> completion) override;

protected:
    void layoutSubviews() override;

private:
    QWidget* iconViewPlaceholder_;
};
