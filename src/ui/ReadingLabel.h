#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QVarLengthArray>

#include <array>

namespace lumo {

// A reading of the main window ("На входе", "На выходе"): a framed label whose text changes up to
// twenty times a second. It looks exactly as the QLabel it is, but draws a reading from glyphs
// looked up once per font instead of laying out and shaping every new value, and leaves its
// frame alone when only the text is repainted (QLabel repaints its contents alone on a new text).
// Anything a reading is not made of (rich text, wrapping, other characters, a disabled label,
// another alignment) is painted by QLabel itself. The text, the accessible name and value are
// QLabel's.
class ReadingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ReadingLabel(QWidget* parent = nullptr);

    // Shows a reading right-aligned. A text wider than the field would lose its leading
    // characters; it is aligned left instead, so that the characters that go are the least
    // significant ones.
    void showReading(const QString& text);

    // The width the text takes in the label's font, as QFontMetricsF::horizontalAdvance gives it.
    qreal textWidth(const QString& text);

    // How the last paint drew the text: through QLabel, from the prepared glyphs, or by copying
    // glyphs blended before.
    enum class Painted { ByLabel, GlyphRun, CopiedInk };
    Painted lastPaint() const { return lastPaint_; }

    // The characters drawn from the prepared glyphs (and the ellipsis).
    static constexpr char GlyphChars[] = "0123456789-+,.";

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int CharCount = sizeof(GlyphChars) - 1 + 1; // and the ellipsis
    struct Glyphs {
        bool ready = false;
        bool usable = false;
        QFont font;
        QRawFont raw;
        qreal ascent = 0;
        qreal descent = 0;
        int xIndent = 0; // half the width of an "x"
        std::array<quint32, CharCount> index{};
        std::array<qreal, CharCount> advance{};
        // The advance of the first of two characters when the second follows it (kerning).
        std::array<std::array<qreal, CharCount>, CharCount> pairAdvance{};
    };

    bool prepare();
    qreal pairAdvance(int first, int second);

    // A text laid out from the glyph table: each character's place in it and its pen position
    // from 0. Not valid when a character has no glyph prepared.
    struct Line {
        QString text;
        QVarLengthArray<int, 24> chars;
        QVarLengthArray<qreal, 24> x;
        qreal width = 0;
        bool valid = false;
    };
    const Line& lineOf(const QString& text);

    // Glyphs blended on the background, by character and fraction of a pixel, for as long as the
    // state they were blended in holds.
    struct InkState {
        QImage::Format format = QImage::Format_Invalid;
        QRgb background = 0;
        QRgb pen = 0;
        int yFraction = 0; // of the baseline, in 64ths of a pixel
        bool operator==(const InkState& o) const
        {
            return format == o.format && background == o.background && pen == o.pen &&
                   yFraction == o.yFraction;
        }
    };
    struct Ink {
        QImage image;  // the pixels the glyph changed; null for a blank one
        QPoint offset; // of its top left from the pen position's whole pixel
    };
    bool copyInk(QPainter& painter, const QRect& limit, bool clipped, const int* chars,
                 const QPointF* at, int n);
    Ink blend(int c, int xFraction, const InkState& state) const;

    bool drawsItself() const;
    bool plainBackground() const;
    void updateOpaque();
    void fillBackground(QPainter& painter, const QRegion& region) const;
    QRect textRect() const;

    Glyphs glyphs_;
    Line line_;
    struct {
        InkState state;
        QHash<int, Ink> images;
    } ink_;
    Painted lastPaint_ = Painted::ByLabel;
};

} // namespace lumo
