#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <functional>

// The colours of a TProgressShape. An invalid colour means "not drawn".
class TBlockAppearance {
public:
    QColor BorderColor() const { return FBorderColor; }
    QColor BackGroundColor() const { return FBackGroundColor; }
    QColor BlockColor() const { return FBlockColor; }
    QColor BlockColorActive() const { return FBlockColorActive; }
    void SetBorderColor(const QColor& c) { Set(FBorderColor, c); }
    void SetBackGroundColor(const QColor& c) { Set(FBackGroundColor, c); }
    void SetBlockColor(const QColor& c) { Set(FBlockColor, c); }
    void SetBlockColorActive(const QColor& c) { Set(FBlockColorActive, c); }
    void Assign(const TBlockAppearance& other);
    // Called after a colour changed.
    std::function<void()> OnChange;

private:
    void Set(QColor& field, const QColor& value);
    QColor FBorderColor;
    QColor FBackGroundColor;
    QColor FBlockColor = QColor(0, 207, 238);
    QColor FBlockColorActive;
};

// A busy indicator: a square grid of blocks around whose outer ring one active block
// (drawn in BlockColorActive, or left out when that is not set) runs clockwise, one
// step per timer tick. The timer runs exactly while the control is enabled.
class TProgressShape : public QWidget {
    Q_OBJECT
public:
    explicit TProgressShape(QWidget* parent = nullptr);

    TBlockAppearance& Appearance() { return FAppearance; }
    void SetAppearance(const TBlockAppearance& appearance) { FAppearance.Assign(appearance); }
    int BlockCount() const { return FBlockCount; }
    // Accepted only above 1.
    void SetBlockCount(int count);
    int Padding() const { return FPadding; }
    // Accepted only above 0.
    void SetPadding(int padding);
    int Interval() const { return FTimer.interval(); }
    void SetInterval(int milliseconds);
    bool Running() const { return FTimer.isActive(); }
    int BlockWidth() const { return BlockRect(0, 0).width(); }
    int BlockHeight() const { return BlockRect(0, 0).height(); }
    // Active block: column counted from the right edge, row from the bottom.
    int ActiveColumn() const { return FActiveColumn; }
    int ActiveRow() const { return FActiveRow; }
    // The rectangle of block (column, row); empty outside the grid.
    QRect BlockRect(int column, int row) const;
    // One animation step.
    void Step();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect InnerRect() const;
    void ComputeBlockSize();
    TBlockAppearance FAppearance;
    int FBlockCount = 3;
    int FPadding = 4;
    QTimer FTimer;
    int FBlockHeight = 0;
    int FBlockWidth = 0;
    int FActiveColumn = 2;
    int FActiveRow = 2;
};
