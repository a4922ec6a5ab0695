/*
 * Draws and drives a track list over a TTrackModel. The header paints gradient sections with
 * captions and an optional sort arrow. The delegate paints each cell's background, state icon,
 * tick box and elided text, and toggles the tick box on a click. The view installs both and adds
 * more behaviour: Space toggles the focused row, width changes go to the Name column, tooltips
 * appear only for cut-off text, and a double click outside the tick box emits RowActivated. The
 * delegate and the view both use BoxRect, so the click and double-click hit areas match the
 * painted box.
 */
#include "TrackView.h"

#include "FrameParts.h"
#include "Pictures.h"
#include "TrackModel.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QToolTip>

namespace {

const QColor FocusFill(61, 128, 223);
const QColor FocusBorder(125, 170, 234);
const QColor GridLine(226, 229, 234);

// Each icon is loaded on first use and kept in a function-static cache. icon indexes both arrays,
// so it must be 0 to 3; the delegate passes only non-negative values from StateIcon.
const QPixmap& StateIconPixmap(int icon) {
    static const QString Names[] = {QStringLiteral("state-failed"), QStringLiteral("state-copied"),
                                    QStringLiteral("state-existed"), QStringLiteral("state-playing")};
    static QPixmap cache[4];
    if (cache[icon].isNull()) cache[icon] = Picture(Names[icon], QSize(10, 10));
    return cache[icon];
}

// Indexed by the bool: index 0 holds the empty box and index 1 the ticked one, each loaded once.
const QPixmap& BoxPixmap(bool on) {
    static QPixmap boxes[2];
    if (boxes[on].isNull())
        boxes[on] = Picture(on ? QStringLiteral("box-on") : QStringLiteral("box-off"), QSize(11, 11));
    return boxes[on];
}

} // namespace

TTrackHeader::TTrackHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setFixedHeight(17);
    QFont f = WindowFont(11, true);
    setFont(f);
}

void TTrackHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor(253, 253, 253));
    gradient.setColorAt(0.5, QColor(236, 238, 241));
    gradient.setColorAt(1, QColor(214, 218, 224));
    painter->fillRect(rect, gradient);
    painter->setPen(QColor(219, 219, 219));
    painter->drawLine(rect.left(), rect.top(), rect.left(), rect.bottom() - 1);
    painter->setPen(QColor(170, 170, 170));
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom() - 1);
    painter->setPen(QColor(150, 155, 162));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    // The State column gets only its background and edges, with no caption or sort arrow.
    if (logicalIndex == ColState) {
        painter->restore();
        return;
    }
    const QString caption =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    // Time and Size captions are right-aligned to line up with their right-aligned cell values.
    const bool right = logicalIndex == ColTime || logicalIndex == ColSize;
    QRect textRect = rect.adjusted(5, 0, -5, 0);
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    if (sorted) {
        // The arrow sits at the right; a right-aligned caption moves left of it.
        const int ax = rect.right() - 11;
        const int ay = rect.center().y();
        QPolygon arrow;
        // Ascending draws the apex at the top (ay-2); descending flips it.
        if (sortIndicatorOrder() == Qt::AscendingOrder)
            arrow << QPoint(ax - 3, ay + 2) << QPoint(ax + 3, ay + 2) << QPoint(ax, ay - 2);
        else
            arrow << QPoint(ax - 3, ay - 2) << QPoint(ax + 3, ay - 2) << QPoint(ax, ay + 2);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(70, 76, 86));
        painter->drawPolygon(arrow);
        textRect.setRight(rect.right() - 18);
    }
    painter->setPen(QColor(30, 30, 30));
    painter->setFont(font());
    const QString shown = painter->fontMetrics().elidedText(caption, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, shown);
    painter->restore();
}

TTrackDelegate::TTrackDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Gives an 11x11 box 4 px in from the left and centred vertically. For an 18 px cell with its top
// at 0, y = (18-11)/2 = 3.
QRect TTrackDelegate::BoxRect(const QRect& cell) {
    return QRect(cell.left() + 4, cell.top() + (cell.height() - 11) / 2, 11, 11);
}

// A fixed hint regardless of content; the height matches the view's fixed 18 px rows.
QSize TTrackDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(50, 18);
}

void TTrackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const auto* model = static_cast<const TTrackModel*>(index.model());
    const int row = index.row();
    const int column = index.column();
    const QRect cell = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // Counts as focused only when the window is active and the view itself has focus; otherwise a
    // selected row gets the paler fill and black text.
    const bool focused = option.state & QStyle::State_Active && option.widget && option.widget->hasFocus();
    QColor text(0, 0, 0);
    if (selected && focused) {
        painter->fillRect(cell, FocusFill);
        painter->setPen(FocusBorder);
        painter->drawLine(cell.topLeft(), cell.topRight());
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        text = Qt::white;
    } else if (selected) {
        painter->fillRect(cell, QColor(205, 214, 228));
    } else {
        // Even rows are tinted and odd rows are white.
        painter->fillRect(cell, row % 2 == 0 ? QColor(241, 245, 250) : QColor(Qt::white));
    }
    // The per-cell right line stands in for vertical grid lines, because the view turns its own
    // grid off.
    painter->setPen(GridLine);
    painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    if (column == ColState) {
        const int icon = model->StateIcon(row);
        // A negative StateIcon means the row shows no icon.
        if (icon >= 0)
            painter->drawPixmap(cell.left() + (cell.width() - 10) / 2, cell.top() + (cell.height() - 10) / 2,
                                StateIconPixmap(icon));
        return;
    }
    QRect textRect = cell.adjusted(4, 0, -4, 0);
    if (column == ColName) {
        painter->drawPixmap(BoxRect(cell).topLeft(), BoxPixmap(model->RowChecked(row)));
        // Text starts 20 px in: 4 px margin, the 11 px box, then a gap.
        textRect.setLeft(cell.left() + 20);
    }
    const QString value = model->CellText(row, column);
    // An empty value still leaves the background, the grid line and, in Name, the box drawn.
    if (value.isEmpty()) return;
    painter->setFont(option.font);
    painter->setPen(text);
    const QString shown = option.fontMetrics.elidedText(value, Qt::ElideRight, textRect.width());
    const Qt::Alignment align = column == ColTime || column == ColSize ? Qt::AlignRight : Qt::AlignLeft;
    painter->drawText(textRect, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

bool TTrackDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    // Only a button release in the Name column can toggle; returning false hands every other event
    // to the view for selection.
    if (index.column() != ColName || event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton ||
        !BoxRect(option.rect).adjusted(-3, -3, 3, 3).contains(mouse->position().toPoint()))
        return false;
    // Any state other than Checked counts as unchecked and becomes Checked.
    const bool checked = model->data(index, Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
}

TTrackView::TTrackView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new TTrackHeader(this));
    setItemDelegate(new TTrackDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // No cell editors open; ticks change only through the delegate's click handling and Space.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab leaves the view instead of stepping between cells.
    setTabKeyNavigation(false);
    setFont(WindowFont(11));
    verticalHeader()->hide();
    // Fixed row heights keep tens of thousands of rows cheap.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setMinimumSectionSize(22);
    horizontalHeader()->setStretchLastSection(false);
    // The header draws no sort arrow until the indicator is turned on.
    horizontalHeader()->setSortIndicatorShown(false);
}

TTrackModel* TTrackView::TrackModel() const {
    // Assumes any model set on this view is a TTrackModel.
    return static_cast<TTrackModel*>(model());
}

int TTrackView::FocusedRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// The selection ranges from extended selection can overlap, so the rows are sorted and
// deduplicated. The result is empty when there is no selection model.
std::vector<int> TTrackView::SelectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TTrackView::keyPressEvent(QKeyEvent* event) {
    // Only plain Space toggles; Space with modifiers goes to QTableView. The key is accepted even
    // when no row has focus.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const int row = FocusedRow();
        if (row >= 0 && TrackModel()) TrackModel()->SetRowChecked(row, !TrackModel()->RowChecked(row));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TTrackView::resizeEvent(QResizeEvent* event) {
    // The delta is taken before the base handler runs. The Name column then grows or shrinks by
    // it, but never below 60 px: widening from 800 to 900 takes Name from 200 to 300, and
    // shrinking by 200 from 220 stops at 60.
    const int delta = event->size().width() - event->oldSize().width();
    QTableView::resizeEvent(event);
    // A non-positive old width marks a resize with no earlier size, which is skipped.
    if (event->oldSize().width() > 0 && delta != 0 && model())
        setColumnWidth(ColName, std::max(60, columnWidth(ColName) + delta));
}

bool TTrackView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && TrackModel()) {
            const QString text = TrackModel()->CellText(index.row(), index.column());
            const QRect cell = visualRect(index);
            // The space the delegate leaves for text: Name loses its 20 px offset plus the 4 px
            // right margin, other columns their 4 px on each side.
            const int room = cell.width() - (index.column() == ColName ? 24 : 8);
            if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > room) {
                // Device text: shown as it is, never read as markup.
                QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap),
                                   viewport(), cell);
                return true;
            }
        }
        // Every other tooltip request hides any tooltip and is consumed, so no other tooltip
        // shows.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTableView::viewportEvent(event);
}

void TTrackView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first so selection and current index update as usual.
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Any column other than Name activates the row; in Name, only a double click outside the
    // enlarged box area does, so double-clicking the box does not activate the row.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() != ColName)
        Q_EMIT RowActivated(index.row());
    else if (event->button() == Qt::LeftButton && index.isValid() &&
             !TTrackDelegate::BoxRect(visualRect(index))
                  .adjusted(-3, -3, 3, 3)
                  .contains(event->position().toPoint()))
        Q_EMIT RowActivated(index.row());
}
