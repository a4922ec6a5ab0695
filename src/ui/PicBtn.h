#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

enum class TCaptionPos { cpLeft, cpCenter, cpRight };

// A push button drawn from pictures: a face, a pressed face, a grey face while disabled,
// and an optional caption. Its outline is cut to the face's visible pixels, so clicks on
// transparent pixels (or on pixels of TransparentColor) fall through. Usable from the
// keyboard (Space or Enter while it has the focus) and seen by screen readers as a button.
class TPicButton : public QWidget {
    Q_OBJECT
public:
    explicit TPicButton(QWidget* parent = nullptr);

    // The face; the button takes its size. A null picture is ignored.
    void SetBitmap(const QPixmap& bitmap);
    // Changes the face in place (the outline and the grey face stay as they are).
    void LoadFace(const QPixmap& bitmap);
    const QPixmap& Bitmap() const { return FBitmap; }
    void SetDownBitmap(const QPixmap& bitmap);
    const QPixmap& DownBitmap() const { return FDownBitmap; }
    void SetTransparentColor(const QColor& color);
    QColor TransparentColor() const { return FTransparentColor; }
    void SetHotFontColor(const QColor& color) { FHotFontColor = color; }
    QColor HotFontColor() const { return FHotFontColor; }
    void SetCaptionPosition(TCaptionPos position);
    TCaptionPos CaptionPosition() const { return FCaptionPosition; }
    // Left margin of a left-hand caption; negative values are ignored.
    void SetSpace(int space);
    int Space() const { return FSpace; }
    void SetCaption(const QString& caption);
    QString Caption() const { return FCaption; }
    void SetEnabled(bool enabled);
    bool Pressed() const { return FPressed; }
    bool Hot() const { return FHot; }
    // The face painted now: pressed, normal or grey.
    QPixmap CurrentFace();
    // The colour the caption is painted in now.
    QColor CaptionColor() const;
    // The grey face built from the face: each pixel (b + g + r + 128) >> 2.
    static QImage GreyFace(const QImage& face);
    // The visible pixels of face as a region in layout pixels; empty when none is.
    static QRegion Outline(const QPixmap& face, const QColor& transparent);

    void click();

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    QSize sizeHint() const override;

private:
    void RebuildOutline();
    bool FEnabledCopy = true;
    QPixmap FBitmap;
    QPixmap FDownBitmap;
    QPixmap FGreyFace;
    QColor FTransparentColor = Qt::white;
    QColor FHotFontColor = QColor(0, 0, 255);
    TCaptionPos FCaptionPosition = TCaptionPos::cpCenter;
    bool FPressed = false;
    bool FHot = false;
    bool FOutlinePending = true;
    int FSpace = 4;
    QString FCaption;
    bool FGreyFaceBuilt = false;
};
