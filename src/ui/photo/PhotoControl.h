#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

// One thumbnail tile: the picture drawn unscaled at (TileImageLeft, 0) and a frame
// that shows whether its item is marked. A click, or Space while it has the focus,
// calls OnClick; the tile box turns that into the mark change.
class TPhotoControl : public QWidget {
    Q_OBJECT
public:
    explicit TPhotoControl(QWidget* parent = nullptr);

    int Index = 0;
    std::function<void(TPhotoControl*)> OnClick;

    const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& picture);
    bool Selected() const { return FSelected; }
    void SetSelected(bool selected);
    // What a screen reader says for the tile: the item's name; "marked" is added when
    // the tile is.
    void SetItemName(const QString& name);
    const QString& ItemName() const { return FItemName; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateAccessibleName();
    QImage FPicture;
    bool FSelected = false;
    bool FPressed = false;
    QString FItemName;
};
