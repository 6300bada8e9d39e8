#include "ui/ReadingLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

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

void ReadingLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        glyphs_.ready = false;
    QLabel::changeEvent(event);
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

bool ReadingLabel::layOut(const QString& text, QVarLengthArray<quint32, 24>& glyphs,
                          QVarLengthArray<QPointF, 24>& positions, qreal& width)
{
    width = 0;
    const qsizetype n = text.size();
    int next = n > 0 ? CharIndex(text.at(0)) : -1;
    for (qsizetype k = 0; k < n; ++k) {
        const int c = next;
        if (c < 0)
            return false;
        glyphs.append(glyphs_.index[c]);
        positions.append(QPointF(width, 0));
        if (k + 1 < n) {
            next = CharIndex(text.at(k + 1));
            if (next < 0)
                return false;
            width += pairAdvance(c, next);
        } else {
            width += glyphs_.advance[c];
        }
    }
    return glyphs_.usable;
}

// What QLabel draws through the style's item text, plain text on one line, drawn here the same.
bool ReadingLabel::drawsItself() const
{
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    return textFormat() == Qt::PlainText && !wordWrap() && isEnabled() && !text().isEmpty() &&
           layoutDirection() == Qt::LeftToRight &&
           (h == Qt::AlignRight || h == Qt::AlignLeft) &&
           (alignment() & Qt::AlignVertical_Mask) == Qt::AlignVCenter &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                       Qt::TextEditable));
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
    QVarLengthArray<quint32, 24> glyphs;
    QVarLengthArray<QPointF, 24> positions;
    qreal width = 0;
    if (prepare() && layOut(text, glyphs, positions, width))
        return width;
    return QFontMetricsF(font(), this).horizontalAdvance(text);
}

void ReadingLabel::showReading(const QString& text)
{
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
    QVarLengthArray<quint32, 24> glyphs;
    QVarLengthArray<QPointF, 24> positions;
    qreal width = 0;
    fromGlyphs_ = drawsItself() && prepare() && layOut(text(), glyphs, positions, width);
    if (!fromGlyphs_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (!contentsRect().contains(event->rect()))
        drawFrame(&painter);
    // As QPainter::drawText places one line in a rectangle: centred on the line's height, against
    // the side the text is aligned to.
    // A text that does not fit is cut at the rectangle.
    const QRect r = textRect();
    const qreal x = (alignment() & Qt::AlignRight) ? r.x() + r.width() - width : r.x();
    const qreal lineHeight = glyphs_.ascent + glyphs_.descent;
    const qreal top = r.y() + (r.height() - lineHeight) / 2;
    if (!QRectF(r).contains(QRectF(x, top, width, lineHeight)))
        painter.setClipRect(r, Qt::IntersectClip);
    const qreal y = top + glyphs_.ascent;
    for (QPointF& p : positions)
        p += QPointF(x, y);
    QGlyphRun run;
    run.setRawFont(glyphs_.raw);
    run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
    // The pen the style draws a label's text with.
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(QPointF(), run);
}

} // namespace lumo
