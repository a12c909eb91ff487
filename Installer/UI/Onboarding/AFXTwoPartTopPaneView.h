#pragma once

#include <QRect>

#include "Installer/UI/Onboarding/AFXTopPaneView.h"

class QAnimationGroup;

// A picture of three parts: a left group, a central icon and a right group. Shown animated,
// the groups slide in from the sides (0.6 s) while the icon, when it animates, settles from
// 10 points larger (0.3 s, starting 0.1 s before the groups); hidden animated, everything
// shrinks towards its centre and fades (0.3 s). A subclass may delay the show and keep the
// icon still. Every step moves a snapshot; the real parts come back when it ends.
//
// Timeline of a show, in seconds from the request: icon from d to d + 0.3 and groups from
// d + 0.1 to d + 0.7 when the icon animates, else groups from d to d + 0.6 (d: showingDelay).
//
// Thread rule: main thread only.
class AFXTwoPartTopPaneView : public AFXTopPaneView {
    Q_OBJECT

public:
    static constexpr int kPartsShowDurationMs = 600;
    static constexpr int kPartsHideDurationMs = 300;
    static constexpr int kPartsOffset = 20;
    static constexpr int kIconDurationMs = 300;
    static constexpr int kIconOutset = 10;
    static constexpr int kPartsAfterIconDelayMs = 100;

    explicit AFXTwoPartTopPaneView(QWidget* parent = nullptr);

    QWidget* leftPartContainer() const { return leftPartContainer_; }
    QWidget* rightPartContainer() const { return rightPartContainer_; }

    virtual bool shouldAnimateIconView() const { return true; }
    // Seconds between a show request and the first movement.
    virtual double showingDelay() const { return 0.0; }

    void showAnimated(bool animated, std::function<void()> completion) override;
    void hideAnimated(bool animated, std::function<void()> completion) override;

protected:
    // Places the icon at `iconFrame` and the containers beside it; subclasses place the
    // containers' contents.
    void layoutSubviews() override;
    virtual QSize iconSize() const { return {128, 128}; }
    static constexpr int kPartWidth = 176;
    static constexpr int kPartHeight = 184;

private:
    QList<QWidget*> directSubviews() const;
    // Steps of a show or hide; each adds its animations to `group` and returns what to do
    // when the whole animation ends.
    std::function<void()> addPartsShow(QAnimationGroup* group, int delayMs);
    std::function<void()> addPartsHide(QAnimationGroup* group);
    std::function<void()> addIconShow(QAnimationGroup* group, int delayMs);
    std::function<void()> addIconHide(QAnimationGroup* group);

    QWidget* leftPartContainer_;
    QWidget* rightPartContainer_;
};
