#pragma once

#include <QFont>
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

    // Whether the last paint drew the text from the prepared glyphs, rather than through QLabel.
    bool paintedFromGlyphs() const { return fromGlyphs_; }

    // The characters drawn from the prepared glyphs (and the ellipsis).
    static constexpr char GlyphChars[] = "0123456789-+,.";

protected:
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
    // The glyphs of a text and their pen positions from 0; false when a character has no glyph
    // prepared.
    bool layOut(const QString& text, QVarLengthArray<quint32, 24>& glyphs,
                QVarLengthArray<QPointF, 24>& positions, qreal& width);
    bool drawsItself() const;
    QRect textRect() const;

    Glyphs glyphs_;
    bool fromGlyphs_ = false;
};

} // namespace lumo
