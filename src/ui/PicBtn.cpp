/*
 * A picture-faced clickable widget: it draws the normal face, the pressed face while the left
 * button is held, or a grey face when disabled, with an optional caption on top, and cuts its mask
 * to the face's visible pixels so only those take the mouse. Mouse release, Space/Return/Enter and
 * the screen-reader press action all end in click(), which emits clicked only while enabled.
 * FEnabledCopy mirrors the enabled state, so disabling through a parent also swaps in the grey
 * face. An accessibility factory, installed once on first construction, presents every instance as
 * a push button.
 */
#include "PicBtn.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

namespace {

// Screen readers see a picture button as a push button with a press action.
class TPicButtonAccessible : public QAccessibleWidget {
public:
    explicit TPicButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled()) static_cast<TPicButton*>(widget())->click();
    }
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = static_cast<TPicButton*>(widget())->Caption();
        return s;
    }
};

// Matched by class name; any other class gets null, so Qt falls back to its other factories.
QAccessibleInterface* PicButtonFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TPicButton") && object && object->isWidgetType())
        return new TPicButtonAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

TPicButton::TPicButton(QWidget* parent) : QWidget(parent) {
    // A function-local static runs its initialiser once, so the factory is installed on the first
    // construction only.
    static const bool installed = [] {
        QAccessible::installFactory(PicButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize TPicButton::sizeHint() const {
    // The size is in layout units: for example, a 70 by 72 picture at pixel ratio 2 gives 35 by
    // 36.
    return FBitmap.isNull() ? QWidget::sizeHint() : FBitmap.deviceIndependentSize().toSize();
}

void TPicButton::SetBitmap(const QPixmap& bitmap) {
    // A null picture keeps the old face. LoadFace, by contrast, swaps only the picture: size,
    // outline and grey face stay from the last SetBitmap.
    if (bitmap.isNull()) return;
    FBitmap = bitmap;
    resize(bitmap.deviceIndependentSize().toSize());
    RebuildOutline();
    FGreyFace = QPixmap::fromImage(GreyFace(FBitmap.toImage()));
    FGreyFace.setDevicePixelRatio(FBitmap.devicePixelRatio());
    FGreyFaceBuilt = !FGreyFace.isNull();
    update();
}

void TPicButton::LoadFace(const QPixmap& bitmap) {
    FBitmap = bitmap;
    update();
}

void TPicButton::SetDownBitmap(const QPixmap& bitmap) {
    if (!bitmap.isNull()) FDownBitmap = bitmap;
}

void TPicButton::SetTransparentColor(const QColor& color) {
    FTransparentColor = color;
    RebuildOutline();
    update();
}

void TPicButton::SetCaptionPosition(TCaptionPos position) {
    FCaptionPosition = position;
    update();
}

void TPicButton::SetSpace(int space) {
    if (space >= 0) FSpace = space;
    update();
}

void TPicButton::SetCaption(const QString& caption) {
    if (caption == FCaption) return;
    FCaption = caption;
    update();
}

// QWidget::setEnabled always runs; the grey face is built only if it is missing, and only when
// disabling to a new state.
void TPicButton::SetEnabled(bool enabled) {
    QWidget::setEnabled(enabled);
    if (enabled == FEnabledCopy) return;
    if (!enabled && !FGreyFaceBuilt) {
        FGreyFace = QPixmap::fromImage(GreyFace(FBitmap.toImage()));
        FGreyFace.setDevicePixelRatio(FBitmap.devicePixelRatio());
        FGreyFaceBuilt = !FGreyFace.isNull();
    }
    FEnabledCopy = enabled;
    update();
}

void TPicButton::changeEvent(QEvent* event) {
    // Disabling through the parent (a covered window) also greys the face.
    if (event->type() == QEvent::EnabledChange && isEnabled() != FEnabledCopy) SetEnabled(isEnabled());
    QWidget::changeEvent(event);
}

QImage TPicButton::GreyFace(const QImage& face) {
    if (face.isNull()) return {};
    QImage grey = face.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = line[x];
            // The sum is divided by 4, not 3, so grey faces come out darker: white gives (765 +
            // 128) >> 2 = 223.
            const int g = (qBlue(p) + qGreen(p) + qRed(p) + 128) >> 2;
            line[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return grey;
}

QRegion TPicButton::Outline(const QPixmap& face, const QColor& transparent) {
    QRegion region;
    if (face.isNull()) return region;
    // Judged at layout resolution, so the outline matches what the mouse can hit.
    const QSize size = face.deviceIndependentSize().toSize();
    const QImage image = face.toImage()
                             .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    // Only RGB is compared; alpha is masked off on both sides.
    const QRgb cut = transparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            // A pixel counts when it is not fully transparent and not the key colour. Each run of
            // such pixels becomes a 1-pixel-high rectangle: hidden, shown, shown, hidden gives
            // QRect(1, y, 2, 1).
            auto visible = [&](int i) { return qAlpha(line[i]) > 0 && (line[i] & 0xFFFFFF) != cut; };
            if (!visible(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && visible(x))
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

void TPicButton::RebuildOutline() {
    const QRegion region = Outline(FBitmap, FTransparentColor);
    // With no visible pixels, the mask is dropped and the whole rectangle takes the mouse.
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
    FOutlinePending = false;
}

QPixmap TPicButton::CurrentFace() {
    // The pressed face takes precedence over the grey one; the grey face is built on first need.
    if (FPressed && !FDownBitmap.isNull()) return FDownBitmap;
    if (FEnabledCopy) return FBitmap;
    if (!FGreyFaceBuilt) {
        FGreyFace = QPixmap::fromImage(GreyFace(FBitmap.toImage()));
        FGreyFace.setDevicePixelRatio(FBitmap.devicePixelRatio());
        FGreyFaceBuilt = !FGreyFace.isNull();
    }
    return FGreyFace;
}

QColor TPicButton::CaptionColor() const {
    if (!FEnabledCopy) return QColor(96, 96, 96);
    if (FHot) return FHotFontColor;
    return palette().color(QPalette::WindowText);
}

void TPicButton::paintEvent(QPaintEvent*) {
    if (FOutlinePending) RebuildOutline();
    QPainter painter(this);
    const QPixmap face = CurrentFace();
    if (!face.isNull()) painter.drawPixmap(0, 0, face);
    if (hasFocus()) {
        QPen pen(QColor(61, 128, 223));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    if (FCaption.isEmpty()) return;
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(FCaption);
    // The caption is centred by default: a width of 100 and text of 40 give x 30. cpLeft starts at
    // FSpace, and cpRight leaves 3 pixels at the right.
    int x = (width() - textWidth) / 2;
    if (FCaptionPosition == TCaptionPos::cpLeft)
        x = FSpace;
    else if (FCaptionPosition == TCaptionPos::cpRight)
        x = width() - textWidth - 3;
    const int y = (height() - metrics.height()) / 2;
    painter.setPen(CaptionColor());
    painter.drawText(QRect(x, y, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     FCaption);
}

void TPicButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    FPressed = true;
    update();
}

void TPicButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool wasPressed = FPressed;
    FPressed = false;
    update();
    // Releasing outside the button cancels the click, so dragging off it after pressing does
    // nothing.
    if (wasPressed && rect().contains(event->position().toPoint()) && isEnabled()) click();
}

void TPicButton::enterEvent(QEnterEvent*) {
    FHot = true;
    update();
}

void TPicButton::leaveEvent(QEvent*) {
    FHot = false;
    update();
}

void TPicButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TPicButton::click() {
    if (isEnabled()) Q_EMIT clicked();
}
