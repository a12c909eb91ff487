#pragma once

#include <QList>

#include "Installer/UI/Onboarding/AFXTwoPartTopPaneView.h"

class QLabel;

// The third screen's picture: the store's icon ("QuorixIcon") between two groups of four
// category pictures ("Category1" … "Category8"); it starts 0.3 s after the request.
//
// Thread rule: main thread only.
class AFXThirdScreenTopPaneView : public AFXTwoPartTopPaneView {
    Q_OBJECT

public:
    static constexpr int kCategoryCount = 8;

    explicit AFXThirdScreenTopPaneView(QWidget* parent = nullptr);

    // category1View … category8View, in order.
    const QList<QLabel*>& categoryViews() const { return categoryViews_; }
    double showingDelay() const override { return 0.3; }

protected:
    void layoutSubviews() override;

private:
    QList<QLabel*> categoryViews_;
};
