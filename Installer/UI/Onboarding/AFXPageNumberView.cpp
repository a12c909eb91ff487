/*
 * A fixed 28 by 28 clickable page number: a label stacked over a rounded background that is shown
 * only while selected. The constructor builds both children, resizeEvent stretches each over the
 * whole widget, setSelected swaps the text colour and the background's visibility, and a left
 * press is forwarded to the delegate.
 */
#include "Installer/UI/Onboarding/AFXPageNumberView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "Installer/UI/Onboarding/AFXPageNumberViewDelegate.h"

namespace {

// The selected page's pill: filled, with corners of half its height.
class SelectedBackgroundView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AFXPageNumberView::selectedBackgroundColor());
        // Half the height as radius: on the 28 by 28 widget that is 14, so the pill is drawn as a
        // full circle.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

}  // namespace

// The background is created before the label, so the label, as the later sibling, paints on top of
// it.
AFXPageNumberView::AFXPageNumberView(QWidget* parent)
    : QWidget(parent),
      selectedBackgroundView_(new SelectedBackgroundView(this)),
      pageNumberLabel_(new QLabel(this)) {
    selectedBackgroundView_->setObjectName(QStringLiteral("selectedBackgroundView"));
    pageNumberLabel_->setObjectName(QStringLiteral("pageNumberLabel"));
    pageNumberLabel_->setAlignment(Qt::AlignCenter);
    QFont font = pageNumberLabel_->font();
    font.setPixelSize(13);
    pageNumberLabel_->setFont(font);
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    // Sets the unselected look (black text, background hidden) here, since setSelected(false)
    // would return early on the default false.
    applyAppearance();
}

void AFXPageNumberView::setPageNumber(int pageNumber) {
    pageNumber_ = pageNumber;
    pageNumberLabel_->setText(QString::number(pageNumber));
}

void AFXPageNumberView::setSelected(bool selected) {
    // Nothing is repainted when the state does not change.
    if (selected_ == selected)
        return;
    selected_ = selected;
    applyAppearance();
}

void AFXPageNumberView::applyAppearance() {
    // Both colour groups alike: a disabled page indicator looks the same, it only ignores
    // clicks.
    QPalette palette = pageNumberLabel_->palette();
    const QColor color = selected_ ? selectedTextColor() : QColor(Qt::black);
    palette.setColor(QPalette::Active, QPalette::WindowText, color);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, color);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color);
    pageNumberLabel_->setPalette(palette);
    selectedBackgroundView_->setVisible(selected_);
}

void AFXPageNumberView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepted so the press does not propagate to the parent. Qt gives a disabled widget no
    // presses, which is how a disabled pagination view ignores clicks.
    event->accept();
    if (delegate_)
        delegate_->pageNumberViewWasSelected(this);
}

void AFXPageNumberView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    selectedBackgroundView_->setGeometry(rect());
    pageNumberLabel_->setGeometry(rect());
}
