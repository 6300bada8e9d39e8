#include "ui/ReadingLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <cstring>

namespace lumo {

namespace {

constexpr char16_t Ellipsis = 0x2026;
constexpr int PlainChars = sizeof(ReadingLabel::GlyphChars) - 1;

// The place of a character in the glyph table, or -1.
int CharIndex(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u == Ellipsis)
        return PlainChars;
    for (int i = 10; i < PlainChars; ++i)
        if (u == char16_t(ReadingLabel::GlyphChars[i]))
            return i;
    return -1;
}

QChar CharAt(int i)
{
    return i < PlainChars ? QChar(QLatin1Char(ReadingLabel::GlyphChars[i])) : QChar(Ellipsis);
}

// A text laid out on one line the way QPainter::drawText lays it out.
struct Shaped {
    QList<QGlyphRun> runs;
    qreal ascent = 0;
    qreal descent = 0;
    qreal advance = 0;
};

Shaped ShapeText(const QString& text, const QFont& font, const QPaintDevice* device)
{
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return {layout.glyphRuns(), line.ascent(), line.descent(), line.horizontalAdvance()};
}

constexpr qreal Unknown = -1e9;

} // namespace

ReadingLabel::ReadingLabel(QWidget* parent) : QLabel(parent) {}

bool ReadingLabel::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        updateOpaque();
    return QLabel::event(event);
}

void ReadingLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        glyphs_.ready = false;
        line_.valid = false;
        ink_.images.clear();
    }
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::EnabledChange)
        updateOpaque();
    QLabel::changeEvent(event);
}

// A background the label fills with one opaque colour, and that no style sheet draws.
bool ReadingLabel::plainBackground() const
{
    const QBrush back = palette().brush(backgroundRole());
    return autoFillBackground() && !testAttribute(Qt::WA_StyledBackground) &&
           back.style() == Qt::SolidPattern && back.isOpaque();
}

// On a plain background the label fills what it repaints itself, with the painter it paints the
// text with, instead of letting the window fill it first with a painter of its own; then a new
// value costs one painter, not two. Any other background the window draws, as for any label.
void ReadingLabel::updateOpaque()
{
    const bool opaque = plainBackground();
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// What the window fills under a label that fills its background: each rectangle of the region
// with the background brush.
void ReadingLabel::fillBackground(QPainter& painter, const QRegion& region) const
{
    const QBrush back = palette().brush(backgroundRole());
    for (const QRect& r : region)
        painter.fillRect(r, back);
}

// Each character alone must come out as one glyph of one font, the same for all; then its glyph
// and advance are kept. The advance of a pair is looked up when the pair first occurs.
bool ReadingLabel::prepare()
{
    if (glyphs_.ready && glyphs_.font == font())
        return glyphs_.usable;
    Glyphs g;
    g.ready = true;
    g.font = font();
    g.usable = true;
    for (int i = 0; i < CharCount && g.usable; ++i) {
        const Shaped s = ShapeText(QString(CharAt(i)), g.font, this);
        if (s.runs.size() != 1 || s.runs.first().glyphIndexes().size() != 1) {
            g.usable = false;
            break;
        }
        if (i == 0) {
            g.raw = s.runs.first().rawFont();
            g.ascent = s.ascent;
            g.descent = s.descent;
        } else if (s.runs.first().rawFont() != g.raw || s.ascent != g.ascent ||
                   s.descent != g.descent) {
            g.usable = false;
        }
        g.index[i] = s.runs.first().glyphIndexes().first();
        g.advance[i] = s.advance;
        g.pairAdvance[i].fill(Unknown);
    }
    g.xIndent = QFontMetrics(g.font).horizontalAdvance(QLatin1Char('x')) / 2;
    glyphs_ = std::move(g);
    line_.valid = false;
    ink_.images.clear();
    return glyphs_.usable;
}

// Two characters shaped together: the second glyph's place is the first one's advance, kerning
// included. A pair that shapes into anything but the two glyphs makes the label paint through
// QLabel from then on.
qreal ReadingLabel::pairAdvance(int first, int second)
{
    qreal& known = glyphs_.pairAdvance[first][second];
    if (known != Unknown)
        return known;
    const Shaped s = ShapeText(QString(CharAt(first)) + CharAt(second), glyphs_.font, this);
    if (s.runs.size() != 1 || s.runs.first().rawFont() != glyphs_.raw ||
        s.runs.first().glyphIndexes() !=
            QList<quint32>{glyphs_.index[first], glyphs_.index[second]}) {
        glyphs_.usable = false;
        return 0;
    }
    const QList<QPointF> at = s.runs.first().positions();
    known = at[1].x() - at[0].x();
    if (known + glyphs_.advance[second] != s.advance)
        glyphs_.usable = false;
    return known;
}

const ReadingLabel::Line& ReadingLabel::lineOf(const QString& text)
{
    if (line_.valid && line_.text == text && glyphs_.ready)
        return line_;
    Line& l = line_;
    l.text = text;
    l.chars.clear();
    l.x.clear();
    l.width = 0;
    l.valid = false;
    if (!prepare())
        return l;
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        const int c = CharIndex(text.at(k));
        if (c < 0)
            return l;
        l.chars.append(c);
    }
    for (qsizetype k = 0; k < n; ++k) {
        l.x.append(l.width);
        l.width +=
            k + 1 < n ? pairAdvance(l.chars[k], l.chars[k + 1]) : glyphs_.advance[l.chars[k]];
    }
    l.valid = glyphs_.usable;
    return l;
}

// What QLabel draws through the style's item text, plain text on one line, drawn here the same.
bool ReadingLabel::drawsItself() const
{
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    return textFormat() == Qt::PlainText && !wordWrap() && isEnabled() && !text().isEmpty() &&
           layoutDirection() == Qt::LeftToRight && (h == Qt::AlignRight || h == Qt::AlignLeft) &&
           (alignment() & Qt::AlignVertical_Mask) == Qt::AlignVCenter &&
           !(textInteractionFlags() &
             (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
}

// Inside the frame, less the margin, less the indent on the side the text is aligned to; a framed
// label whose indent is negative indents by half the width of an "x", less the margin.
QRect ReadingLabel::textRect() const
{
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int m = indent();
    if (m < 0 && frameWidth() > 0)
        m = glyphs_.xIndent - margin();
    if (m > 0) {
        if (alignment() & Qt::AlignLeft)
            r.setLeft(r.left() + m);
        if (alignment() & Qt::AlignRight)
            r.setRight(r.right() - m);
    }
    return r;
}

qreal ReadingLabel::textWidth(const QString& text)
{
    const Line& l = lineOf(text);
    return l.valid ? l.width : QFontMetricsF(font(), this).horizontalAdvance(text);
}

void ReadingLabel::showReading(const QString& text)
{
    updateOpaque(); // the background may have been set up since the label was polished
    setText(text);
    prepare();
    int indent = this->indent();
    if (indent < 0 && frameWidth() > 0)
        indent = glyphs_.xIndent - margin();
    const int room = contentsRect().width() - 2 * margin() - qMax(0, indent);
    const bool fits = textWidth(text) <= room;
    setAlignment((fits ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void ReadingLabel::paintEvent(QPaintEvent* event)
{
    // The attribute follows the background through the events that change it. Should it still be
    // set on a background that is no longer plain, the window paints that background on the next
    // pass, under a whole repaint.
    bool fill = testAttribute(Qt::WA_OpaquePaintEvent);
    if (fill && !plainBackground()) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        update();
        fill = false;
    }
    if (!drawsItself() || !lineOf(text()).valid) {
        lastPaint_ = Painted::ByLabel;
        if (fill) {
            QPainter painter(this);
            fillBackground(painter, event->region());
        }
        QLabel::paintEvent(event);
        return;
    }
    const Line& line = line_;
    QPainter painter(this);
    if (fill)
        fillBackground(painter, event->region());
    if (!contentsRect().contains(event->rect()))
        drawFrame(&painter);
    // As QPainter::drawText places one line in a rectangle: centred on the line's height, against
    // the side the text is aligned to. A text that does not fit is cut at the rectangle.
    const QRect r = textRect();
    const qreal x = (alignment() & Qt::AlignRight) ? r.x() + r.width() - line.width : r.x();
    const qreal lineHeight = glyphs_.ascent + glyphs_.descent;
    const qreal top = r.y() + (r.height() - lineHeight) / 2;
    const bool cut = !QRectF(r).contains(QRectF(x, top, line.width, lineHeight));
    if (cut)
        painter.setClipRect(r, Qt::IntersectClip);
    const qreal y = top + glyphs_.ascent;
    QVarLengthArray<QPointF, 24> positions;
    for (const qreal at : line.x)
        positions.append(QPointF(x + at, y));
    // The pen the style draws a label's text with.
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    if (copyInk(painter, cut ? r : contentsRect(), cut, line.chars.constData(),
                positions.constData(), int(positions.size()))) {
        lastPaint_ = Painted::CopiedInk;
        return;
    }
    lastPaint_ = Painted::GlyphRun;
    QVarLengthArray<quint32, 24> glyphs;
    for (const int c : line.chars)
        glyphs.append(glyphs_.index[c]);
    QGlyphRun run;
    run.setRawFont(glyphs_.raw);
    run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
    painter.drawGlyphRun(QPointF(), run);
}

// Blending a glyph into the window is most of the cost of a paint. A glyph blended once on the
// reading's background, at the same fraction of a pixel, gives the same pixels every time: they
// are copied instead. That holds while the background under them is the plain colour they were
// blended on (the label fills it before it paints), they do not overlap one another, what is
// copied stays inside the frame (within `limit`, which is the painter's clip when `clipped`), and
// the painter only moves by whole pixels; otherwise nothing is copied.
bool ReadingLabel::copyInk(QPainter& painter, const QRect& limit, bool clipped, const int* chars,
                           const QPointF* at, int n)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const QBrush back = palette().brush(backgroundRole());
    const QBrush pen = painter.pen().brush();
    const QTransform toDevice = painter.deviceTransform();
    if (!device || device->devType() != QInternal::Image || !autoFillBackground() ||
        testAttribute(Qt::WA_StyledBackground) || back.style() != Qt::SolidPattern ||
        !back.isOpaque() || pen.style() != Qt::SolidPattern ||
        toDevice.type() > QTransform::TxTranslate || toDevice.dx() != qRound(toDevice.dx()) ||
        toDevice.dy() != qRound(toDevice.dy()) || painter.opacity() != 1.0 ||
        devicePixelRatio() != 1 || n == 0)
        return false;

    const int yFixed = qRound(at[0].y() * 64);
    const InkState state{static_cast<QImage*>(device)->format(), back.color().rgba(),
                         pen.color().rgba(), yFixed & 63};
    if (!(state == ink_.state)) {
        ink_.images.clear();
        ink_.state = state;
    }
    QVarLengthArray<QRect, 24> rects;
    QVarLengthArray<QImage, 24> images; // shared with the cache, which may grow meanwhile
    for (int i = 0; i < n; ++i) {
        const int xFixed = qRound(at[i].x() * 64);
        const int key = chars[i] * 64 + (xFixed & 63);
        auto it = ink_.images.constFind(key);
        if (it == ink_.images.constEnd())
            it = ink_.images.insert(key, blend(chars[i], xFixed & 63, state));
        if (it->image.isNull())
            continue;
        const QRect rect(QPoint(xFixed >> 6, yFixed >> 6) + it->offset, it->image.size());
        if (!rect.intersects(limit))
            continue; // cut off
        if (!clipped && !limit.contains(rect))
            return false;
        for (const QRect& other : rects)
            if (other.intersects(rect))
                return false;
        rects.append(rect);
        images.append(it->image);
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < rects.size(); ++i)
        painter.drawImage(rects[i].topLeft(), images[i]);
    return true;
}

// One glyph drawn on the background as the paint would draw it, cut to the pixels it changed.
ReadingLabel::Ink ReadingLabel::blend(int c, int xFraction, const InkState& state) const
{
    const int em = int(std::ceil(glyphs_.ascent + glyphs_.descent));
    const int ascent = int(std::ceil(glyphs_.ascent));
    QImage canvas(int(std::ceil(glyphs_.advance[c])) + 2 * em, 3 * em, state.format);
    canvas.fill(QColor::fromRgba(state.background));
    {
        QPainter p(&canvas);
        p.setPen(QColor::fromRgba(state.pen));
        const quint32 glyph = glyphs_.index[c];
        const QPointF origin(em + xFraction / 64.0, em + ascent + state.yFraction / 64.0);
        QGlyphRun run;
        run.setRawFont(glyphs_.raw);
        run.setRawData(&glyph, &origin, 1);
        p.drawGlyphRun(QPointF(), run);
    }
    const int bytes = canvas.depth() / 8;
    const uchar* blank = canvas.constScanLine(0);
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y) {
        const uchar* row = canvas.constScanLine(y);
        for (int x = 0; x < canvas.width(); ++x)
            if (memcmp(row + x * bytes, blank, size_t(bytes)) != 0)
                ink |= QRect(x, y, 1, 1);
    }
    if (ink.isEmpty())
        return {};
    return {canvas.copy(ink), ink.topLeft() - QPoint(em, em + ascent)};
}

} // namespace lumo
