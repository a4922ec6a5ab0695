#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

// A title bar painted as a brushed-metal strip; pressing the left button on it (or on a
// label in it that lets mouse presses through) moves the window.
class TTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TTitleBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The status bar at the bottom; its right corner is the grip that resizes the window
// when resizing is allowed.
class TStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    bool Resizable = true;
    QRect GripRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A label that acts as a link: hand cursor, a colour of its own while the mouse is over
// it, reachable with Tab and activated by Space or Enter.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent = nullptr);
    void SetColors(const QColor& normal, const QColor& hot);
    // Underlined at all times (otherwise only while it has the focus).
    void SetUnderlined(bool underlined);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Paint(const QColor& color);
    QColor FNormal;
    QColor FHot;
    bool FUnderlined = false;
};

// Starts moving the window that holds w with the mouse (the system's own move).
void StartWindowMove(QWidget* w);

// A rounded outline (9 by 9 corners) for a window of this size.
QRegion RoundedOutline(const QSize& size);

// A font of the windows: the system's sans serif at the layout's pixel size.
QFont WindowFont(int pixelSize = 11, bool bold = false);
