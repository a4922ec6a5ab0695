/*
 * Supplies the painted parts of a frameless window: a gradient title bar whose left press starts
 * the system move, a status bar with a diagonal grip that starts the system resize, a label that
 * acts as a link, and helpers for a rounded window mask and the shared font. Moving and resizing
 * are handed to the window system through the top-level QWindow, so no drag state is kept here.
 * TLinkLabel stores its two colours and its underline choice so that the hover and focus handlers
 * can restore them.
 */
#include "FrameParts.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

// When the window has no native handle yet, nothing happens.
void StartWindowMove(QWidget* w) {
    if (QWindow* handle = w->window()->windowHandle()) handle->startSystemMove();
}

// In each of the four rows next to a horizontal edge, cut[y] pixels are removed at both ends. For
// a 386 by 226 window, the top row keeps x 4 to 381, the next row keeps 2 to 383, and rows three
// and four keep 1 to 384. The bottom rows mirror this.
QRegion RoundedOutline(const QSize& size) {
    // Corner ellipses of 9 by 9, as a region that keeps whole pixels.
    QRegion region(0, 0, size.width(), size.height());
    const int r = 4;
    static const int cut[r] = {4, 2, 1, 1};
    for (int y = 0; y < r; ++y) {
        const int c = cut[y];
        region -= QRegion(0, y, c, 1);
        region -= QRegion(size.width() - c, y, c, 1);
        region -= QRegion(0, size.height() - 1 - y, c, 1);
        region -= QRegion(size.width() - c, size.height() - 1 - y, c, 1);
    }
    return region;
}

// Naming the generic family and setting the SansSerif hint lets font matching pick the system sans
// serif. The size is given in pixels, not points.
QFont WindowFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

TTitleBar::TTitleBar(QWidget* parent) : QWidget(parent) {}

void TTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(246, 247, 249));
    gradient.setColorAt(0.45, QColor(222, 225, 230));
    gradient.setColorAt(1, QColor(188, 193, 201));
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor(255, 255, 255, 180));
    painter.drawLine(0, 0, width(), 0);
    painter.setPen(QColor(120, 124, 132));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void TTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) StartWindowMove(this);
}

// With mouse tracking on, mouseMoveEvent fires without a pressed button, so the cursor can change
// over the grip.
TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

// This is a 14 by 14 square ending 2 pixels in from the right and bottom edges. Presses and cursor
// changes use it grown by 4 on the top and left. For a 386 by 25 bar that hit area spans x 366 to
// 385 and y 5 to 24.
QRect TStatusBar::GripRect() const {
    return QRect(width() - 16, height() - 16, 14, 14);
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(226, 229, 234));
    gradient.setColorAt(1, QColor(196, 200, 207));
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor(150, 154, 160));
    painter.drawLine(0, 0, width(), 0);
    if (!Resizable) return;
    // Three rows of grip dots in the corner.
    const QRect g = GripRect();
    painter.setRenderHint(QPainter::Antialiasing);
    // Row i has i+1 dots stepping up-left on a 4-pixel grid, giving 1+2+3 = 6 dots. Each dot is
    // drawn as a white highlight offset by 0.6, then in grey on top.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) {
            const QPointF p(g.right() - 2 - j * 4, g.bottom() - 2 - (i - j) * 4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255));
            painter.drawEllipse(p + QPointF(0.6, 0.6), 1.1, 1.1);
            painter.setBrush(QColor(120, 124, 132));
            painter.drawEllipse(p, 1.1, 1.1);
        }
}

void TStatusBar::mousePressEvent(QMouseEvent* event) {
    // With Resizable false, presses are ignored entirely.
    if (!Resizable || !GripRect().adjusted(-4, -4, 2, 2).contains(event->position().toPoint())) return;
    if (QWindow* handle = window()->windowHandle()) handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
}

void TStatusBar::mouseMoveEvent(QMouseEvent* event) {
    const bool onGrip = Resizable && GripRect().adjusted(-4, -4, 2, 2).contains(event->position().toPoint());
    setCursor(onGrip ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(text);
    setTextFormat(Qt::PlainText);
}

// An invalid colour, such as a default QColor, leaves the palette as it is when Paint is called.
void TLinkLabel::SetColors(const QColor& normal, const QColor& hot) {
    FNormal = normal;
    FHot = hot;
    Paint(normal);
}

void TLinkLabel::Paint(const QColor& color) {
    if (!color.isValid()) return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

// The signal fires only if the release is still inside the label, so dragging off the label
// cancels the click.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void TLinkLabel::enterEvent(QEnterEvent*) {
    Paint(FHot);
}
void TLinkLabel::leaveEvent(QEvent*) {
    Paint(FNormal);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

// While the label has focus, the underline stays on whatever FUnderlined says; focusOutEvent falls
// back to FUnderlined.
void TLinkLabel::SetUnderlined(bool underlined) {
    FUnderlined = underlined;
    QFont f = font();
    f.setUnderline(underlined || hasFocus());
    setFont(f);
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QLabel::focusInEvent(event);
}

void TLinkLabel::focusOutEvent(QFocusEvent* event) {
    QFont f = font();
    f.setUnderline(FUnderlined);
    setFont(f);
    QLabel::focusOutEvent(event);
}
