#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

class TTrackModel;

// The track list's header: a metal strip per cell with light and dark edges, bold
// captions and the sort arrow.
class TTrackHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TTrackHeader(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// Paints the rows: alternating colours, the status icon, the tick box and the texts,
// cut with an ellipsis where they do not fit.
class TTrackDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TTrackDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the tick box of a Name cell lies.
    static QRect BoxRect(const QRect& cell);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// The track list: rows over a TTrackModel, several rows selectable, Space ticks the
// focused row, tooltips for cut-off texts; the Name column takes up width changes.
class TTrackView : public QTableView {
    Q_OBJECT
public:
    explicit TTrackView(QWidget* parent = nullptr);
    TTrackModel* TrackModel() const;
    // The row that has the focus, or -1.
    int FocusedRow() const;
    // The selected rows in list order.
    std::vector<int> SelectedRows() const;

Q_SIGNALS:
    // The focused row was double-clicked.
    void RowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
