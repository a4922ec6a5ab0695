/*
 * Implements the thumbnail tile: it paints the picture and its mark frame, turns a left click
 * released inside the tile or an unmodified Space into OnClick, and leaves every other key to its
 * parent. A screen-reader interface, installed once through a factory when the first tile is
 * built, reports the tile as a check box whose checked state follows Selected and whose press or
 * toggle action also calls OnClick. SetSelected and SetItemName keep the spoken name and the
 * reported state in step with the frame.
 */
#include "PhotoControl.h"

#include "iPodPhoto.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Screen readers meet a tile as a check box: its name says which photo, its state
// whether it is marked, and its press action marks it.
class TAccessibleTile : public QAccessibleWidget {
public:
    explicit TAccessibleTile(TPhotoControl* tile) : QAccessibleWidget(tile, QAccessible::CheckBox) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<TPhotoControl*>(widget())->Selected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString& name) override {
        auto* tile = static_cast<TPhotoControl*>(widget());
        // The action does nothing on a disabled tile or one without OnClick, just as a mouse click
        // would have no effect then.
        if ((name == pressAction() || name == toggleAction()) && tile->OnClick && tile->isEnabled())
            tile->OnClick(tile);
    }
};

QAccessibleInterface* TileAccessible(const QString& className, QObject* object) {
    // Any other class gets null, so Qt falls back to its own interfaces for it.
    if (className == QLatin1String("TPhotoControl") && object && object->isWidgetType())
        return new TAccessibleTile(static_cast<TPhotoControl*>(object));
    return nullptr;
}

} // namespace

TPhotoControl::TPhotoControl(QWidget* parent) : QWidget(parent) {
    // The static is initialised only once, so the factory is installed by the first tile built and
    // never again.
    static const bool factory = (QAccessible::installFactory(TileAccessible), true);
    Q_UNUSED(factory);
    // Painted whole every time: nothing of the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void TPhotoControl::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TPhotoControl::SetSelected(bool selected) {
    // An unchanged mark returns early: no repaint and no accessibility event.
    if (FSelected == selected) return;
    FSelected = selected;
    UpdateAccessibleName();
    update();
    QAccessible::State state;
    // In a state-change event the set flags say which states changed, not their new values;
    // readers then ask state() for the current value.
    state.checked = true;
    QAccessibleStateChangeEvent event(this, state);
    QAccessible::updateAccessibility(&event);
}

void TPhotoControl::SetItemName(const QString& name) {
    FItemName = name;
    UpdateAccessibleName();
}

void TPhotoControl::UpdateAccessibleName() {
    setAccessibleName(FSelected ? FItemName + tr(", marked") : FItemName);
}

void TPhotoControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!FPicture.isNull()) p.drawImage(TileImageLeft, 0, FPicture);
    const int r = width() - 1;
    const int b = height() - 1;
    if (FSelected) {
        p.setPen(QPen(QColor(52, 108, 201), 2));
        const QPoint line[] = {{0, 1}, {r, 1}, {r, b}, {1, b}, {0, 0}};
        p.drawPolyline(line, 5);
    } else {
        p.setPen(QPen(QColor(209, 209, 209), 1));
        const QPoint line[] = {{0, 0}, {r, 0}, {r, b}, {0, b}, {0, 0}};
        p.drawPolyline(line, 5);
    }
    if (hasFocus()) {
        // Where the keyboard is, for those who mark with Space.
        p.setPen(QPen(QColor(52, 108, 201), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void TPhotoControl::mousePressEvent(QMouseEvent* event) {
    // Only a left press that began on the tile can make a click on release.
    if (event->button() == Qt::LeftButton) FPressed = true;
    QWidget::mousePressEvent(event);
}

void TPhotoControl::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the tile cancels the click, so a press dragged off does not mark.
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    if (click && OnClick) OnClick(this);
}

void TPhotoControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (OnClick) OnClick(this);
        return;
    }
    // Arrow keys belong to the tile box, which knows the rows.
    event->ignore();
}

void TPhotoControl::focusInEvent(QFocusEvent* event) {
    // Repaints so the dotted focus frame appears; the focus-out handler below repaints so it goes
    // away.
    update();
    QWidget::focusInEvent(event);
}

void TPhotoControl::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}
