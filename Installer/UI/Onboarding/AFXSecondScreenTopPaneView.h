#pragma once

#include <QList>

#include "Installer/UI/Onboarding/AFXTwoPartTopPaneView.h"

class QLabel;

// The second screen's picture: the vendor app's icon ("App0") between two groups of six
// app icons ("App1" … "App12"); the icon stays still while the groups slide in.
//
// Thread rule: main thread only.
class AFXSecondScreenTopPaneView : public AFXTwoPartTopPaneView {
    Q_OBJECT

public:
    static constexpr int kAppCount = 12;

    explicit AFXSecondScreenTopPaneView(QWidget* parent = nullptr);

    // app1View … app12View, in order.
    const QList<QLabel*>& appViews() const { return appViews_; }
    bool shouldAnimateIconView() const override { return false; }

protected:
    void layoutSubviews() override;
    QSize iconSize() const override { return {112, 112}; }

private:
    QList<QLabel*> appViews_;
};
