/*
 * Builds the third screen's picture from eight category labels, four in each part container, laid
 * out two by two around the store icon. As on the second screen, layout runs before the images
 * load, so each picture is drawn at its label's 80-pixel size.
 */
#include "Installer/UI/Onboarding/AFXThirdScreenTopPaneView.h"

#include <QLabel>

AFXThirdScreenTopPaneView::AFXThirdScreenTopPaneView(QWidget* parent)
    : AFXTwoPartTopPaneView(parent) {
    for (int number = 1; number <= kCategoryCount; ++number) {
        QWidget* container =
            number <= kCategoryCount / 2 ? leftPartContainer() : rightPartContainer();
        auto* view = new QLabel(container);
        view->setObjectName(QStringLiteral("category%1View").arg(number));
        categoryViews_.append(view);
    }
    layoutSubviews();
    setImageNamed(iconView(), QStringLiteral("QuorixIcon"));
    for (int number = 1; number <= kCategoryCount; ++number)
        setImageNamed(categoryViews_[number - 1], QStringLiteral("Category%1").arg(number));
}

void AFXThirdScreenTopPaneView::layoutSubviews() {
    AFXTwoPartTopPaneView::layoutSubviews();
    // Two by two in each group.
    constexpr int side = 80;
    constexpr int spacing = 16;
    const int perGroup = kCategoryCount / 2;
    const int top = (kPartHeight - (2 * side + spacing)) / 2;
    for (int index = 0; index < categoryViews_.size(); ++index) {
        const int inGroup = index % perGroup;
        // Example: index 5 is inGroup 1 of the right group, so its x is 96 and it sits in the top
        // row at y = top.
        categoryViews_[index]->setGeometry((inGroup % 2) * (side + spacing),
                                           top + (inGroup / 2) * (side + spacing), side, side);
    }
}
