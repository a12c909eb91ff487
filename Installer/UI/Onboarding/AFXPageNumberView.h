#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class AFXPageNumberViewDelegate;

// One numbered page button: the number (1-based) in black, or in blue (0x2680FD) on a light
// grey pill (0xF3F3F3, corners of half its height) while selected. A press tells the
// delegate.
//
// Thread rule: main thread only.
class AFXPageNumberView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 28;
    static QColor selectedTextColor() { return QColor(0x26, 0x80, 0xFD); }
    static QColor selectedBackgroundColor() { return QColor(0xF3, 0xF3, 0xF3); }

    explicit AFXPageNumberView(QWidget* parent = nullptr);

    int pageNumber() const { return pageNumber_; }
    void setPageNumber(int pageNumber);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    AFXPageNumberViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AFXPageNumberViewDelegate* delegate) { delegate_ = delegate; }

    QLabel* pageNumberLabel() const { return pageNumberLabel_; }
    QWidget* selectedBackgroundView() const { return selectedBackgroundView_; }

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyAppearance();

    QWidget* selectedBackgroundView_;
    QLabel* pageNumberLabel_;
    int pageNumber_ = 0;
    bool selected_ = false;
    AFXPageNumberViewDelegate* delegate_ = nullptr;
};
