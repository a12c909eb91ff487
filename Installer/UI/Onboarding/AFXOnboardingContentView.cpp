/*
 * Builds one onboarding screen: a fixed-size placeholder that holds an animated top pane, above a
 * labels container with a title and a description. The labels fade through an opacity effect that
 * is enabled only while their opacity is below 1. Three factories build the slideshow's screens on
 * demand and keep them in QPointer statics. Show and hide start the labels' fade and the pane's
 * own animation together and join the two completions. Only one fade runs at a time: starting
 * another first jumps the running one to its end.
 */
#include "Installer/UI/Onboarding/AFXOnboardingContentView.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <utility>

#include "Installer/UI/Onboarding/AFXAnimationSupport.h"
#include "Installer/UI/Onboarding/AFXInstallerResources.h"
#include "Installer/UI/Onboarding/AFXTopPaneView.h"

namespace {

// This name replaces every "%@" in the formats of the first screen, the only screen that uses
// formatted().
const QString kVendorAppName = QStringLiteral("Tidewell Vavorav");

QString text(const char* key) {
    return AFXInstallerResources::localizedString(QString::fromLatin1(key));
}

// The string table's formats take the app's name as their one "%@".
QString formatted(const char* key) {
    // Every occurrence is replaced, so "Welcome to %@" becomes "Welcome to " followed by the app
    // name.
    QString format = text(key);
    format.replace(QStringLiteral("%@"), kVendorAppName);
    return format;
}

}  // namespace

AFXOnboardingContentView* AFXOnboardingContentView::firstScreenContentView() {
    // QPointer becomes null when the view is deleted, so the next call builds the screen again.
    static QPointer<AFXOnboardingContentView> view;
    if (!view)
        view = new AFXOnboardingContentView(AFXTopPaneView::firstScreenTopPaneView(),
                                            formatted("FirstScreenTitle"),
                                            formatted("FirstScreenDescription"));
    return view;
}

AFXOnboardingContentView* AFXOnboardingContentView::secondScreenContentView() {
    static QPointer<AFXOnboardingContentView> view;
    if (!view)
        view = new AFXOnboardingContentView(AFXTopPaneView::secondScreenTopPaneView(),
                                            text("SecondScreenTitle"),
                                            text("SecondScreenDescription"));
    return view;
}

AFXOnboardingContentView* AFXOnboardingContentView::thirdScreenContentView() {
    static QPointer<AFXOnboardingContentView> view;
    if (!view)
        view =
            new AFXOnboardingContentView(AFXTopPaneView::thirdScreenTopPaneView(),
                                         text("ThirdScreenTitle"), text("ThirdScreenDescription"));
    return view;
}

AFXOnboardingContentView::AFXOnboardingContentView(AFXTopPaneView* topPaneView,
                                                   const QString& title, const QString& description,
                                                   QWidget* parent)
    : AFXExtendedView(parent),
      topPanePlaceholderView_(new QWidget(this)),
      labelsContainerView_(new QWidget(this)),
      titleField_(new QLabel(title, labelsContainerView_)),
      descriptionField_(new QLabel(description, labelsContainerView_)),
      labelsOpacity_(new QGraphicsOpacityEffect(labelsContainerView_)) {
    setObjectName(QStringLiteral("installer.onboarding-content-view"));
    setAccessibleName(objectName());
    titleField_->setObjectName(QStringLiteral("installer.onboarding-title"));
    titleField_->setAccessibleName(titleField_->objectName());
    descriptionField_->setObjectName(QStringLiteral("installer.onboarding-description"));
    descriptionField_->setAccessibleName(descriptionField_->objectName());
    topPanePlaceholderView_->setObjectName(QStringLiteral("topPanePlaceholderView"));
    labelsContainerView_->setObjectName(QStringLiteral("labelsContainerView"));

    QFont titleFont = titleField_->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    titleField_->setFont(titleFont);
    titleField_->setAlignment(Qt::AlignHCenter);
    titleField_->setWordWrap(true);
    QFont descriptionFont = descriptionField_->font();
    descriptionFont.setPixelSize(13);
    descriptionField_->setFont(descriptionFont);
    descriptionField_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    descriptionField_->setWordWrap(true);
    descriptionField_->setStyleSheet(QStringLiteral("color: #555555;"));

    auto* labels = new QVBoxLayout(labelsContainerView_);
    labels->setContentsMargins(24, 0, 24, 0);
    labels->setSpacing(10);
    labels->addWidget(titleField_);
    labels->addWidget(descriptionField_);
    labels->addStretch();
    // A fixed height keeps the column's layout steady however the texts wrap; the stretch keeps
    // the labels at the top.
    labelsContainerView_->setFixedHeight(110);
    // The effect is switched off while the labels are fully opaque: it costs a redirection
    // of every paint otherwise.
    labelsOpacity_->setOpacity(1.0);
    labelsOpacity_->setEnabled(false);
    labelsContainerView_->setGraphicsEffect(labelsOpacity_);

    // The placeholder has exactly the pane's size, so setGeometry(rect()) in setTopPaneView fills
    // it.
    topPanePlaceholderView_->setFixedSize(AFXTopPaneView::kWidth, AFXTopPaneView::kHeight);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addWidget(topPanePlaceholderView_, 0, Qt::AlignHCenter);
    column->addWidget(labelsContainerView_);
    // Called last, while topPaneView_ is still null, so the pane is put into a placeholder that
    // already has its final size.
    setTopPaneView(topPaneView);
}

AFXOnboardingContentView::~AFXOnboardingContentView() = default;

void AFXOnboardingContentView::setTopPaneView(AFXTopPaneView* topPaneView) {
    // Setting the same pane again does nothing, which also keeps the current pane from being
    // deleted.
    if (topPaneView == topPaneView_)
        return;
    if (topPaneView_) {
        // The old pane is detached at once, so it stops drawing in this view, and it is deleted
        // once control returns to the event loop.
        topPaneView_->setParent(nullptr);
        topPaneView_->deleteLater();
    }
    topPaneView_ = topPaneView;
    if (!topPaneView_)
        return;
    topPaneView_->setParent(topPanePlaceholderView_);
    topPaneView_->setGeometry(topPanePlaceholderView_->rect());
    topPaneView_->show();
}

qreal AFXOnboardingContentView::labelsOpacity() const {
    // A disabled effect means fully opaque, whatever value the effect still holds.
    return labelsOpacity_->isEnabled() ? labelsOpacity_->opacity() : 1.0;
}

void AFXOnboardingContentView::setLabelsOpacity(qreal opacity) {
    labelsOpacity_->setOpacity(opacity);
    // The effect runs only below 1, so a fade-in that ends at 1.0 switches it off again.
    labelsOpacity_->setEnabled(opacity < 1.0);
}

void AFXOnboardingContentView::showAnimated(bool animated, std::function<void()> completion) {
    // Both the labels' fade and the pane receive `both`; with no pane it is called directly, so
    // the second of the two calls still happens.
    auto both = AFXAfterAll(2, std::move(completion));
    showLabelsContainterAnimated(animated, both);
    if (topPaneView_) {
        topPaneView_->showAnimated(animated, both);
    } else {
        both();
    }
}

void AFXOnboardingContentView::hideAnimated(bool animated, std::function<void()> completion) {
    auto both = AFXAfterAll(2, std::move(completion));
    hideLabelsContainterAnimated(animated, both);
    if (topPaneView_) {
        topPaneView_->hideAnimated(animated, both);
    } else {
        both();
    }
}

void AFXOnboardingContentView::showLabelsContainterAnimated(bool animated,
                                                            std::function<void()> completion) {
    fadeLabels(0.0, 1.0, animated, std::move(completion));
}

void AFXOnboardingContentView::hideLabelsContainterAnimated(bool animated,
                                                            std::function<void()> completion) {
    fadeLabels(1.0, 0.0, animated, std::move(completion));
}

void AFXOnboardingContentView::fadeLabels(qreal from, qreal to, bool animated,
                                          std::function<void()> completion) {
    // Setting a running fade to its total duration stops it and emits finished, so its completion
    // runs before the new fade starts.
    if (labelsAnimation_)
        labelsAnimation_->setCurrentTime(labelsAnimation_->totalDuration());
    if (!animated) {
        setLabelsOpacity(to);
        if (completion)
            completion();
        return;
    }
    // A fade-out starts at 1.0, which would switch the effect off, so the next line enables it for
    // the whole fade.
    setLabelsOpacity(from);
    labelsOpacity_->setEnabled(true);
    auto* animation = new QPropertyAnimation(labelsOpacity_, "opacity", this);
    animation->setObjectName(to > from ? QStringLiteral("labelsShow")
                                       : QStringLiteral("labelsHide"));
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(kLabelsDurationMs);
    animation->setEasingCurve(AFXEaseInEaseOutTimingFunction());
    labelsAnimation_ = animation;
    auto once = AFXCallOnce(std::move(completion));
    // On finish: set the final opacity, which may switch the effect off; clear the pointer only if
    // no newer fade has replaced it; delete the animation later; then run the completion.
    connect(animation, &QAbstractAnimation::finished, this, [this, animation, to, once] {
        setLabelsOpacity(to);
        if (labelsAnimation_ == animation)
            labelsAnimation_ = nullptr;
        animation->deleteLater();
        once();
    });
    animation->start();
}
