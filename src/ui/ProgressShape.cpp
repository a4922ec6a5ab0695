/*
 * Draws a busy indicator: a square grid of blocks whose active block steps around the outer ring
 * on each timer tick. Each step repaints only the block it leaves and the one it enters. Block
 * sizes follow the widget size, border and padding. Appearance changes reach the widget through
 * OnChange, which schedules a repaint.
 */
#include "ProgressShape.h"

#include <QEvent>
#include <QPainter>

void TBlockAppearance::Set(QColor& field, const QColor& value) {
    // Equal values return early, so setting the same colour again triggers no repaint.
    if (field == value) return;
    field = value;
    if (OnChange) OnChange();
}

void TBlockAppearance::Assign(const TBlockAppearance& other) {
    FBorderColor = other.FBorderColor;
    FBackGroundColor = other.FBackGroundColor;
    FBlockColor = other.FBlockColor;
    FBlockColorActive = other.FBlockColorActive;
    if (OnChange) OnChange();
}

TProgressShape::TProgressShape(QWidget* parent) : QWidget(parent) {
    resize(50, 50);
    FAppearance.OnChange = [this] { update(); };
    FTimer.setInterval(200);
    connect(&FTimer, &QTimer::timeout, this, &TProgressShape::Step);
    ComputeBlockSize();
    // The active block starts at the top-left corner, because column and row are counted from the
    // right and bottom edges.
    FActiveColumn = FBlockCount - 1;
    FActiveRow = FBlockCount - 1;
    // Starts running only when enabled by its owner.
    setEnabled(false);
}

void TProgressShape::SetBlockCount(int count) {
    if (count == FBlockCount || count <= 1) return;
    FBlockCount = count;
    FActiveColumn = std::min(FActiveColumn, count - 1);
    FActiveRow = std::min(FActiveRow, count - 1);
    ComputeBlockSize();
}

void TProgressShape::SetPadding(int padding) {
    if (padding == FPadding || padding <= 0) return;
    FPadding = padding;
    ComputeBlockSize();
    update();
}

void TProgressShape::SetInterval(int milliseconds) {
    if (milliseconds != FTimer.interval()) FTimer.setInterval(milliseconds);
}

QRect TProgressShape::InnerRect() const {
    // A border is a one-pixel frame, so it takes one more pixel of margin than the 2 used without
    // it.
    const int shrink = FAppearance.BorderColor().isValid() ? 3 : 2;
    return rect().adjusted(shrink, shrink, -shrink, -shrink);
}

void TProgressShape::ComputeBlockSize() {
    const QRect inner = InnerRect();
    const int n = FBlockCount;
    // Integer division: a 50x50 widget without a border has an inner size of 46, and 3 blocks with
    // padding 4 give (46 - 8) / 3 = 12.
    FBlockWidth = (inner.width() - (n - 1) * FPadding) / n;
    FBlockHeight = (inner.height() - (n - 1) * FPadding) / n;
}

QRect TProgressShape::BlockRect(int column, int row) const {
    // Recomputed here because a border colour set later changes the inner margin, but setting it
    // only triggers a repaint.
    const_cast<TProgressShape*>(this)->ComputeBlockSize();
    if (column < 0 || row < 0 || column >= FBlockCount || row >= FBlockCount) return {};
    const QRect inner = InnerRect();
    // Right and bottom edges exclusive, as the inner rectangle's width counts them.
    const int innerRight = inner.x() + inner.width();
    const int innerBottom = inner.y() + inner.height();
    // Blocks are laid out from the right and bottom edges. With the numbers above (inner right
    // edge 48), column 0 starts at 36 and column 2 at 48 - 8 - 36 = 4, which leaves the division's
    // remainder on the left.
    const int left = innerRight - column * FPadding - (column + 1) * FBlockWidth;
    const int top = innerBottom - row * FPadding - (row + 1) * FBlockHeight;
    return QRect(left, top, FBlockWidth, FBlockHeight);
}

void TProgressShape::Step() {
    int& a = FActiveColumn;
    int& c = FActiveRow;
    const int d = FBlockCount - 1;
    const QRect old = BlockRect(a, c);
    // Moves clockwise: along the top row to the right, down the right column, left along the
    // bottom row and up the left column. With 3 blocks, (2,2) goes to (1,2), (0,2), (0,1), (0,0),
    // (1,0), (2,0), (2,1) and back.
    if (c == d) {
        if (a > 0)
            --a;
        else
            --c;
    } else if (a == 0) {
        if (c <= 0)
            ++a;
        else
            --c;
    } else if (c == 0) {
        if (a < d)
            ++a;
        else
            ++c;
    } else if (a == d) {
        if (c >= d)
            --a;
        else
            ++c;
    }
    update(old);
    update(BlockRect(a, c));
}

void TProgressShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (FAppearance.BackGroundColor().isValid()) painter.fillRect(rect(), FAppearance.BackGroundColor());
    if (FAppearance.BorderColor().isValid()) {
        painter.setPen(FAppearance.BorderColor());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    for (int a = 0; a < FBlockCount; ++a)
        for (int c = 0; c < FBlockCount; ++c) {
            const QColor color = a == FActiveColumn && c == FActiveRow ? FAppearance.BlockColorActive()
                                                                       : FAppearance.BlockColor();
            if (color.isValid()) painter.fillRect(BlockRect(a, c), color);
        }
}

void TProgressShape::resizeEvent(QResizeEvent* event) {
    ComputeBlockSize();
    QWidget::resizeEvent(event);
}

void TProgressShape::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Enabling starts the timer and disabling stops it, so the constructor's setEnabled(false)
        // leaves it idle.
        if (isEnabled())
            FTimer.start();
        else
            FTimer.stop();
    }
    QWidget::changeEvent(event);
}
