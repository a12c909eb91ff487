/*
 * Builds the second screen's picture from twelve app labels, with the first six in the left part
 * container and the rest in the right. Each group is a grid of two rows and three columns whose
 * outer column sits lowest. The constructor creates the labels, lays them out, and only then loads
 * their images, because setImageNamed draws at each label's current size.
 */
#include "Installer/UI/Onboarding/AFXSecondScreenTopPaneView.h"

#include <QLabel>

AFXSecondScreenTopPaneView::AFXSecondScreenTopPaneView(QWidget* parent)
    : AFXTwoPartTopPaneView(parent) {
    for (int number = 1; number <= kAppCount; ++number) {
        QWidget* container = number <= kAppCount / 2 ? leftPartContainer() : rightPartContainer();
        auto* view = new QLabel(container);
        view->setObjectName(QStringLiteral("app%1View").arg(number));
        appViews_.append(view);
    }
    // The constructor body already runs this class's override, so each label gets its 52-pixel
    // frame before its image is drawn.
    layoutSubviews();
    setImageNamed(iconView(), QStringLiteral("App0"));
    for (int number = 1; number <= kAppCount; ++number)
        setImageNamed(appViews_[number - 1], QStringLiteral("App%1").arg(number));
}

void AFXSecondScreenTopPaneView::layoutSubviews() {
    AFXTwoPartTopPaneView::layoutSubviews();
    // Three columns of two icons in each group; the outer column sits a little lower, so
    // the groups lean towards the centre.
    constexpr int side = 52;
    constexpr int spacing = 10;
    const int perGroup = kAppCount / 2;
    for (int index = 0; index < appViews_.size(); ++index) {
        const int inGroup = index % perGroup;
        const int column = inGroup % 3;
        const int row = inGroup / 3;
        const bool left = index < perGroup;
        const int outerColumn = left ? 0 : 2;
        // Example: index 8 is the right group's third icon, in column 2, which is that group's
        // outer column. Its lift is 0, so it sits 12 px below index 7 in column 1.
        const int lift = column == outerColumn ? 0 : (column == 1 ? 12 : 24);
        const int top = (kPartHeight - (2 * side + spacing)) / 2 + 12 - lift;
        appViews_[index]->setGeometry(column * (side + spacing), top + row * (side + spacing), side,
                                      side);
    }
}
