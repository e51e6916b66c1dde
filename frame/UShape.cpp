/*
 * Lays, masks and paints a hollow red frame, keeps an optional outline widget beside it, and
 * relays mouse and key events as signals. What is visible derives from layLines: it turns the size
 * into four lines in twips, then into pixel strips, the mask and the inner rectangle, and ends by
 * placing the outline. A resize event or new twip factors run it, and the reading methods run it
 * first when the size has changed since. Pointer shape and picture are separate state, which
 * applyCursor turns into the cursor.
 */
#include "UShape.h"

#include "MouseCodes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kavrel {

namespace {

const QString mouseIconKey = QStringLiteral("MouseIcon");
const QString mousePointerKey = QStringLiteral("MousePointer");

// The platform's line red (0x000000FF in BGR order).
constexpr QRgb lineColour = 0xFFFF0000;
// The fixed inset of the right and bottom lines; one pixel at 15 twips per pixel, and on
// purpose not following the screen's factor.
constexpr float edgeInset = 15.0f;

// Rounds to the nearest pixel and clamps to a million either way before the cast, since converting
// a double beyond int's range is undefined. 4785 twips at 15 per pixel give 319.
int toPixels(float twips, float twipsPerPixel) {
    const double pixels = std::round(static_cast<double>(twips) / twipsPerPixel);
    // Written as a negated comparison so that NaN, for which the inner test is false, also ends
    // here instead of reaching the cast.
    if (!(pixels > -1.0e6))
        return -1000000;
    if (pixels > 1.0e6)
        return 1000000;
    return static_cast<int>(pixels);
}

// The pixels a line drawn with a pen LineWidthPixels wide covers: the pen is centred on the
// line and its ends are square, as the platform's thick line primitive draws it.
QRect lineStrip(const FrameLine& line, float tx, float ty) {
    // Two pixels either side of the centre, five in all. In a control 320 pixels wide, at 15 twips
    // per pixel, the right line lies at 319 and covers 317 to 321; the caller's clipping leaves
    // 317 to 319.
    const int half = UShape::LineWidthPixels / 2;
    const int x1 = toPixels(line.x1, tx);
    const int x2 = toPixels(line.x2, tx);
    const int y1 = toPixels(line.y1, ty);
    const int y2 = toPixels(line.y2, ty);
    return QRect(QPoint(std::min(x1, x2) - half, std::min(y1, y2) - half),
                 QPoint(std::max(x1, x2) + half, std::max(y1, y2) + half));
}

// Draws the outline of a frame beside it: whatever region it is given, in its own pixels.
class FrameOutline final : public QWidget {
public:
    explicit FrameOutline(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("FrameOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
    }
    void setRegion(const QRegion& region) {
        m_region = region;
        if (!region.isEmpty())
            setMask(region);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (const QRect& part : m_region)
            painter.fillRect(part, QColor::fromRgba(UShape::OutlineColour));
    }

private:
    QRegion m_region;
};

// A ring one pixel wide along the inside of rect.
QRegion ring(const QRect& rect) {
    if (rect.width() <= 2 || rect.height() <= 2)
        return QRegion(rect);
    return QRegion(rect).subtracted(QRegion(rect.adjusted(1, 1, -1, -1)));
}

} // namespace

// Sets only the coordinates that depend on the size; the others pass through as given, 0 in the
// defaults of FrameLines. W = 4800 puts the right line at x = 4785.
FrameLines LayFrameLines(FrameLines lines, float W, float H) {
    lines.li_Left.y2 = H;
    lines.li_Right.x1 = W - edgeInset;
    lines.li_Right.x2 = W - edgeInset;
    lines.li_Right.y2 = H;
    lines.li_Top.x2 = W;
    lines.li_Botton.y1 = H - edgeInset;
    lines.li_Botton.y2 = H - edgeInset;
    lines.li_Botton.x2 = W;
    return lines;
}

QCursor PointerCursor(qint16 shape, const QPixmap& customIcon) {
    switch (shape) {
    case 1:
        return Qt::ArrowCursor;
    case 2:
        return Qt::CrossCursor;
    case 3:
        return Qt::IBeamCursor;
    case 5:
    case 15:
        return Qt::SizeAllCursor;
    case 6:
        return Qt::SizeBDiagCursor;
    case 7:
        return Qt::SizeVerCursor;
    case 8:
        return Qt::SizeFDiagCursor;
    case 9:
        return Qt::SizeHorCursor;
    case 10:
        return Qt::UpArrowCursor;
    case 11:
        return Qt::WaitCursor;
    case 12:
        return Qt::ForbiddenCursor;
    case 13:
        return Qt::BusyCursor;
    case 14:
        return Qt::WhatsThisCursor;
    case 99:
        if (!customIcon.isNull())
            return QCursor(customIcon);
        return Qt::ArrowCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QString UShape::MemberDescription(QStringView member) {
    struct Entry {
        const char* member;
        const char* description;
    };
    static constexpr Entry descriptions[] = {
        {"MouseDown", "当用户在拥有焦点的对象上按下鼠标按钮时发生。"},
        {"MouseMove", "当用户移动鼠标时发生。"},
        {"MouseUp", "当用户在拥有焦点的对象上释放鼠标发生。"},
        {"KeyDown", "当用户在拥有焦点的对象上按下任意键时发生。"},
        {"KeyPress", "当用户按下和释放 ANSI 键时发生。"},
        {"KeyUp", "当用户在拥有焦点的对象上释放键时发生。"},
        {"MouseIcon", "设置一个自定义鼠标图标。"},
        {"MousePointer", "返回/设置当鼠标经过对象某一部分时鼠标的指针类型。"},
    };
    for (const Entry& entry : descriptions) {
        if (member == QLatin1String(entry.member))
            return QString::fromUtf8(entry.description);
    }
    return QString();
}

UShape::UShape(QWidget* parent, const PropertyBag& saved) : QWidget(parent) {
    // Transparent surface: nothing but the lines is painted, and the mask leaves the inside
    // to whatever lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    applyCursor();
    // A hidden widget gets no resize event until it is shown, so the lines are laid by hand right
    // after the resize.
    resize(toPixels(InitialWidth, twipsPerPixelX()), toPixels(InitialHeight, twipsPerPixelY()));
    layLines();
    // Comes last so that the restored pointer shape replaces the initial 5. If the description is
    // refused, the shape stays 5.
    ReadProperties(saved);
}

void UShape::setMouseIcon(const QPixmap& New_MouseIcon) {
    m_mouseIcon = New_MouseIcon;
    applyCursor();
    markChanged(mouseIconKey);
}

void UShape::setMousePointer(qint16 New_MousePointer) {
    m_mousePointer = New_MousePointer;
    applyCursor();
    markChanged(mousePointerKey);
}

// Checks both values before storing either, so a refused description changes nothing. A missing
// picture key is accepted and clears the present picture.
bool UShape::ReadProperties(const PropertyBag& saved) {
    const QVariant icon = saved.ReadProperty(mouseIconKey);
    QPixmap picture;
    if (icon.isValid()) {
        if (icon.canConvert<QPixmap>())
            picture = icon.value<QPixmap>();
        else if (icon.canConvert<QImage>())
            picture = QPixmap::fromImage(icon.value<QImage>());
        else
            return false;
    }
    bool isNumber = false;
    const int pointer = saved.ReadProperty(mousePointerKey, 0).toInt(&isNumber);
    // Also refuses a pointer that is no number or does not fit 16 bits: 70000 would otherwise wrap
    // to 4464 in the cast below.
    if (!isNumber || pointer < -32768 || pointer > 32767)
        return false;

    setMouseIcon(picture);
    m_mousePointer = static_cast<qint16>(pointer);
    // setMouseIcon applied the cursor with the earlier shape, so it is applied again now that the
    // new one is stored.
    applyCursor();
    return true;
}

void UShape::WriteProperties(PropertyBag& saved) const {
    // A null pixmap becomes an invalid variant, equal to the default, so WriteProperty removes any
    // picture an earlier save left in the bag.
    saved.WriteProperty(mouseIconKey, m_mouseIcon.isNull() ? QVariant() : QVariant(m_mouseIcon));
    saved.WriteProperty(mousePointerKey, static_cast<int>(m_mousePointer), 0);
}

float UShape::twipsPerPixelX() const {
    if (m_twipsX > 0.0f)
        return m_twipsX;
    const int dpi = logicalDpiX();
    return dpi > 0 ? 1440.0f / static_cast<float>(dpi) : 15.0f;
}

float UShape::twipsPerPixelY() const {
    if (m_twipsY > 0.0f)
        return m_twipsY;
    const int dpi = logicalDpiY();
    return dpi > 0 ? 1440.0f / static_cast<float>(dpi) : 15.0f;
}

void UShape::setTwipsPerPixel(float x, float y) {
    m_twipsX = x > 0.0f ? x : 0.0f;
    m_twipsY = y > 0.0f ? y : 0.0f;
    layLines();
}

FrameLines UShape::lines() const {
    layLinesIfResized();
    return m_lines;
}

QRegion UShape::lineRegion() const {
    layLinesIfResized();
    return m_lineRegion;
}

// Called by the const readers, so a mere read may set the mask, schedule a repaint and move the
// outline.
void UShape::layLinesIfResized() const {
    if (size() != m_laidSize)
        const_cast<UShape*>(this)->layLines();
}

void UShape::layLines() {
    // Recorded before anything else: placeOutline at the end reaches outlineRegion, which compares
    // this size again and would call back into layLines without end if it were still the old one.
    m_laidSize = size();
    const float tx = twipsPerPixelX();
    const float ty = twipsPerPixelY();
    m_lines =
        LayFrameLines(m_lines, static_cast<float>(width()) * tx, static_cast<float>(height()) * ty);
    QRegion strips;
    for (const FrameLine* line :
         {&m_lines.li_Left, &m_lines.li_Right, &m_lines.li_Top, &m_lines.li_Botton})
        strips += lineStrip(*line, tx, ty).intersected(rect());
    m_lineRegion = strips;
    const QRect left = lineStrip(m_lines.li_Left, tx, ty).intersected(rect());
    const QRect right = lineStrip(m_lines.li_Right, tx, ty).intersected(rect());
    const QRect top = lineStrip(m_lines.li_Top, tx, ty).intersected(rect());
    const QRect bottom = lineStrip(m_lines.li_Botton, tx, ty).intersected(rect());
    // For 320 x 240 pixels at 15 twips the strips cover 0 to 2 and 317 to 319 across, 0 to 2 and
    // 237 to 239 down, so the inside spans 3 to 316 and 3 to 236. In a very small control the
    // strips meet and the rectangle turns invalid, which outlineRegion tests.
    m_inside = QRect(QPoint(left.right() + 1, top.bottom() + 1),
                     QPoint(right.left() - 1, bottom.top() - 1));
    // An empty mask would make the whole surface opaque to the pointer; a control with no
    // area takes no events anyway.
    if (!strips.isEmpty())
        setMask(strips);
    update();
    placeOutline();
}

void UShape::setOutlined(bool on) {
    if (on == outlined())
        return;
    if (!on) {
        // The QPointer clears itself when its object is destroyed, so outlined() turns false
        // without a further assignment.
        delete m_outline.data();
        return;
    }
    if (!parentWidget())
        return;
    m_outline = new FrameOutline(parentWidget());
    placeOutline();
}

QRegion UShape::outlineRegion() const {
    layLinesIfResized();
    const QRect outer = geometry().adjusted(-1, -1, 1, 1);
    QRegion region = ring(outer);
    if (m_inside.isValid())
        region += ring(m_inside.translated(pos()));
    return region;
}

void UShape::placeOutline() {
    if (!m_outline)
        return;
    const QRect outer = geometry().adjusted(-1, -1, 1, 1);
    // The outline widget reaches one pixel beyond the frame on each side, and its region is
    // shifted from the parent's coordinates into its own.
    m_outline->setGeometry(outer);
    static_cast<FrameOutline*>(m_outline.data())
        ->setRegion(outlineRegion().translated(-outer.topLeft()));
    m_outline->setVisible(isVisible());
    m_outline->stackUnder(this);
}

// The outline is a sibling, not a child, so Qt does not move it along with the frame.
void UShape::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeOutline();
}

void UShape::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeOutline();
}

void UShape::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_outline)
        m_outline->hide();
}

bool UShape::event(QEvent* event) {
    // Raised or lowered: the outline goes with it.
    if (event->type() == QEvent::ZOrderChange && m_outline)
        m_outline->stackUnder(this);
    return QWidget::event(event);
}

void UShape::applyCursor() {
    setCursor(PointerCursor(m_mousePointer, m_mouseIcon));
}

// The list holds a name once, but the signal goes out on every call.
void UShape::markChanged(const QString& name) {
    if (!m_changed.contains(name))
        m_changed.append(name);
    emit PropertyChanged(name);
}

void UShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const QRect& strip : lineRegion())
        painter.fillRect(strip, QColor::fromRgb(lineColour));
}

void UShape::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layLines();
}

void UShape::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit MouseDown(MouseButtonCode(*event), ShiftCode(event->modifiers()),
                   static_cast<float>(event->position().x()) * twipsPerPixelX(),
                   static_cast<float>(event->position().y()) * twipsPerPixelY());
}

// Qt keeps sending moves here until the button is released, even outside the control, so X and Y
// can be negative or beyond its size during a drag.
void UShape::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    emit MouseMove(MouseButtonCode(*event), ShiftCode(event->modifiers()),
                   static_cast<float>(event->position().x()) * twipsPerPixelX(),
                   static_cast<float>(event->position().y()) * twipsPerPixelY());
}

void UShape::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    emit MouseUp(MouseButtonCode(*event), ShiftCode(event->modifiers()),
                 static_cast<float>(event->position().x()) * twipsPerPixelX(),
                 static_cast<float>(event->position().y()) * twipsPerPixelY());
}

// KeyDown goes out before KeyPress. The w key gives KeyDown with 87 and then KeyPress with 119; a
// key without text, such as Shift, stops after KeyDown.
void UShape::keyPressEvent(QKeyEvent* event) {
    event->accept();
    emit KeyDown(event->key(), ShiftCode(event->modifiers()));
    const QString text = event->text();
    if (!text.isEmpty())
        emit KeyPress(text.at(0).unicode());
}

void UShape::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    emit KeyUp(event->key(), ShiftCode(event->modifiers()));
}

} // namespace kavrel
