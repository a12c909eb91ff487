#pragma once

#include <QWidget>

// A view whose layout aligns on its inner area: its contents margins are 50 points on every
// side, so that drawing which overhangs its parts (animations that grow past their frames)
// stays inside the view.
//
// Thread rule: main thread only.
class AFXExtendedView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAlignmentInset = 50;

    explicit AFXExtendedView(QWidget* parent = nullptr) : QWidget(parent) {
        setContentsMargins(kAlignmentInset, kAlignmentInset, kAlignmentInset, kAlignmentInset);
    }
};
