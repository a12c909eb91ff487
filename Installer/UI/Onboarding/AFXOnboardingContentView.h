#pragma once

#include <QPointer>

#include <functional>

#include "Installer/UI/Onboarding/AFXAnimatable.h"
#include "Installer/UI/Onboarding/AFXExtendedView.h"

class QGraphicsOpacityEffect;
class QLabel;
#include <QPropertyAnimation>
class AFXTopPaneView;

// One screen of the onboarding slideshow: a top pane (the animated picture) above a title and
// a description. The three screens are made once, on first request, and are meant to live as
// long as the process (whoever shows one reparents it and keeps it); should one be deleted
// all the same, the next request makes it anew rather than answering a dangling pointer.
//
// Showing runs the labels' fade-in (0.3 s, ease in and out) and the top pane's show
// together; the completion runs when both are done. Hiding is the same with the hide
// operations.
//
// Thread rule: main thread only.
class AFXOnboardingContentView : public AFXExtendedView, public AFXAnimatable {
    Q_OBJECT

public:
    static constexpr int kLabelsDurationMs = 300;

    static AFXOnboardingContentView* firstScreenContentView();
    static AFXOnboardingContentView* secondScreenContentView();
    static AFXOnboardingContentView* thirdScreenContentView();

    // A screen with the given pane (owned from now on) and texts; the class operations give
    // the three screens of the slideshow.
    AFXOnboardingContentView(AFXTopPaneView* topPaneView, const QString& title,
                             const QString& description, QWidget* parent = nullptr);
    ~AFXOnboardingContentView() override;

    AFXTopPaneView* topPaneView() const { return topPaneView_; }
    // Replaces the pane: the old one is removed (and deleted), the new one fills the pane's
    // placeholder.
    void setTopPaneView(AFXTopPaneView* topPaneView);

    QWidget* topPanePlaceholderView() const { return topPanePlaceholderView_; }
    QWidget* labelsContainerView() const { return labelsContainerView_; }
    QLabel* titleField() const { return titleField_; }
    QLabel* descriptionField() const { return descriptionField_; }
    // The labels' opacity, 0 to 1.
    qreal labelsOpacity() const;
    // The labels' fade while it runs.
    QPropertyAnimation* labelsAnimation() const { return labelsAnimation_; }

    void showAnimated(bool animated, std::function<void()> completion) override;
    void hideAnimated(bool animated, std::function<void()> completion) override;
    void showLabelsContainterAnimated(bool animated, std::function<void()> completion);
    void hideLabelsContainterAnimated(bool animated, std::function<void()> completion);

private:
    void fadeLabels(qreal from, qreal to, bool animated, std::function<void()> completion);
    void setLabelsOpacity(qreal opacity);

    QWidget* topPanePlaceholderView_;
    QWidget* labelsContainerView_;
    QLabel* titleField_;
    QLabel* descriptionField_;
    QGraphicsOpacityEffect* labelsOpacity_;
    AFXTopPaneView* topPaneView_ = nullptr;
    QPointer<QPropertyAnimation> labelsAnimation_;
};
