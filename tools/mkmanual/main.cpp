// mkmanual: lays out the operator's manual, written in Markdown, as an A4 PDF.
//
//   mkmanual <manual.md> <output.pdf>
//
// Images are taken relative to the Markdown file's folder; a missing image is an error, so that a
// broken manual fails the build. The text before the first "##" heading makes the title page,
// followed by a table of contents with page numbers. The first "##" chapter starts on a new page,
// and so does every later one that would otherwise begin low on a page.
// Needs QtGui only and runs without a display (QT_QPA_PLATFORM=offscreen).
//
// With SOURCE_DATE_EPOCH set, the document's creation date is that time rather than the time of
// the run; with the hash seed fixed as well, two runs on one source give the same bytes.
#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHashSeed>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace {

const QString Title = QStringLiteral("Настройка ЛУМО 4-20. Руководство оператора");
const QString BodyFamily = QStringLiteral("Liberation Sans");
const QString MonoFamily = QStringLiteral("DejaVu Sans Mono");
constexpr qreal BodyPointSize = 10.5;
const QColor Accent(0x1f, 0x4e, 0x79);

int fail(const QString& message)
{
    std::fprintf(stderr, "mkmanual: %s\n", qPrintable(message));
    return 1;
}

// Qt's PDF writer stamps the document with the current local time and its offset from UTC. The
// offset is forced to zero (the process runs in UTC), so the stamp is "D:" and fourteen digits
// followed by "Z"; the digits are replaced in place with those of SOURCE_DATE_EPOCH. The length
// stays the same, and with it every offset in the file's cross-reference table.
bool stampSourceDate(const QString& path, QString& error)
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (!ok)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        error = file.errorString();
        return false;
    }
    QByteArray pdf = file.readAll();
    const QByteArray key = "/CreationDate (D:";
    const qsizetype at = pdf.indexOf(key);
    const QByteArray date =
        QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString(u"yyyyMMddHHmmss").toLatin1();
    if (at < 0 || date.size() != 14 || pdf.mid(at + key.size() + 14, 2) != "Z)") {
        error = QStringLiteral("no creation date of the expected form");
        return false;
    }
    pdf.replace(at + key.size(), date.size(), date);
    if (!file.seek(0) || file.write(pdf) != pdf.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    return true;
}

// Points to device pixels of the writer.
qreal pt(const QPdfWriter& writer, qreal points) { return points * writer.resolution() / 72.0; }

// Changes the character format of every fragment of a block, and of the block itself (what
// text typed at its end would get).
template <typename Edit> void editCharFormats(const QTextBlock& block, Edit edit)
{
    std::vector<std::pair<QTextFragment, QTextCharFormat>> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        QTextCharFormat cf = it.fragment().charFormat();
        edit(cf);
        fragments.emplace_back(it.fragment(), cf);
    }
    QTextCursor cursor(block);
    for (const auto& [fragment, cf] : fragments) {
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(cf);
    }
    QTextCharFormat cf = block.charFormat();
    edit(cf);
    cursor.setBlockCharFormat(cf);
}

bool allItalic(const QTextBlock& block)
{
    bool any = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (!it.fragment().charFormat().fontItalic())
            return false;
        any = true;
    }
    return any;
}

// Fonts, spacing and colours. The Markdown importer gives structure, not a printed look.
void styleBlocks(QTextDocument& doc)
{
    static const qreal headingSizes[] = {22, 15, 12, 11};
    bool afterFigure = false;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat bf = block.blockFormat();
        const int level = bf.headingLevel();
        const bool figure = block.text() == QString(QChar::ObjectReplacementCharacter);
        const bool caption = afterFigure && !figure && allItalic(block);
        afterFigure = figure;
        if (level > 0) {
            editCharFormats(block, [level](QTextCharFormat& cf) {
                // The importer sizes headings relative to the body; an explicit size reads
                // better in print.
                cf.clearProperty(QTextFormat::FontSizeAdjustment);
                cf.setFontPointSize(headingSizes[std::min(level, 4) - 1]);
                cf.setFontWeight(QFont::Bold);
                cf.setForeground(Accent);
            });
            bf.setTopMargin(level <= 2 ? 0 : 10);
            bf.setBottomMargin(level <= 2 ? 10 : 4);
        } else if (bf.hasProperty(QTextFormat::BlockCodeFence)) {
            // Each line of a code block is a block of its own; the lines sit close together.
            const auto isCode = [](const QTextBlock& b) {
                return b.isValid() && b.blockFormat().hasProperty(QTextFormat::BlockCodeFence);
            };
            bf.setBackground(QColor(0xee, 0xf1, 0xf4));
            bf.setLeftMargin(bf.leftMargin() + 8);
            bf.setTopMargin(isCode(block.previous()) ? 0 : 2);
            bf.setBottomMargin(isCode(block.next()) ? 0 : 7);
        } else if (figure) {
            // A picture on its own line is a figure; an italic line after it, its caption.
            bf.setAlignment(Qt::AlignHCenter);
            bf.setTopMargin(4);
            bf.setBottomMargin(2);
        } else if (caption) {
            bf.setAlignment(Qt::AlignHCenter);
            bf.setBottomMargin(10);
            editCharFormats(block, [](QTextCharFormat& cf) { cf.setFontPointSize(9); });
        } else {
            bf.setBottomMargin(std::max<qreal>(bf.bottomMargin(), 5));
            bf.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
        }
        QTextCursor(block).setBlockFormat(bf);
        // Code, in blocks and inline, in a monospaced face that has Cyrillic letters.
        const bool codeBlock = bf.hasProperty(QTextFormat::BlockCodeFence);
        editCharFormats(block, [codeBlock](QTextCharFormat& cf) {
            if (codeBlock || cf.fontFixedPitch()) {
                cf.setFontFamilies(QStringList{MonoFamily});
                cf.setFontPointSize(BodyPointSize - 1.5);
            }
        });
    }
}

// Tables get thin rules and some room in their cells; a header row is shaded.
void styleTables(QTextDocument& doc)
{
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat tf = table->format();
        tf.setBorder(0.6);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setBorderBrush(QColor(0x9a, 0xa5, 0xb1));
        tf.setBorderCollapse(true);
        tf.setCellPadding(4);
        tf.setCellSpacing(0);
        tf.setTopMargin(4);
        tf.setBottomMargin(8);
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        tf.setHeaderRowCount(1);
        table->setFormat(tf);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat cf = cell.format();
            cf.setBackground(QColor(0xe3, 0xea, 0xf2));
            cell.setFormat(cf);
        }
        // After a code block the importer leaves an empty line in the first cell.
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                QTextCursor first = cell.firstCursorPosition();
                while (first.block().text().isEmpty() &&
                       first.block().next().position() < cell.lastCursorPosition().position() + 1 &&
                       first.block() != cell.lastCursorPosition().block())
                    first.deleteChar();
            }
        }
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(0, column);
            for (QTextBlock b = cell.firstCursorPosition().block();
                 b.isValid() && b.position() <= cell.lastCursorPosition().position(); b = b.next())
                editCharFormats(b, [](QTextCharFormat& cf) { cf.setFontWeight(QFont::Bold); });
        }
    }
}

// Pictures keep their size (pixels at 96 dpi) unless they would not fit: on the page, or in
// their share of a table's width.
void fitImages(QTextDocument& doc, qreal pageWidth, qreal resolution)
{
    const qreal pageCssWidth = pageWidth * 96 / resolution;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        qreal limit = pageCssWidth;
        if (QTextTable* table = QTextCursor(block).currentTable())
            limit = pageCssWidth / table->columns() - 2 * table->format().cellPadding() - 4;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QUrl url = doc.baseUrl().resolved(QUrl(image.name()));
            const QSize size = QImage(url.toLocalFile()).size();
            if (size.isEmpty() || size.width() <= limit)
                continue;
            image.setWidth(limit);
            image.setHeight(limit * size.height() / size.width());
            QTextCursor cursor(block);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

// Every image must exist: the importer would otherwise print an empty box.
bool checkImages(const QTextDocument& doc, QStringList& missing)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (!cf.isImageFormat())
                continue;
            const QUrl url = doc.baseUrl().resolved(QUrl(cf.toImageFormat().name()));
            if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
                missing << cf.toImageFormat().name();
        }
    }
    return missing.isEmpty();
}

std::vector<QTextBlock> chapterHeadings(const QTextDocument& doc)
{
    std::vector<QTextBlock> chapters;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() == 2)
            chapters.push_back(block);
    return chapters;
}

void setPageBreakBefore(const QTextBlock& block)
{
    QTextBlockFormat bf = block.blockFormat();
    bf.setPageBreakPolicy(bf.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).setBlockFormat(bf);
    // The layout redoes only the changed block at once; what follows it moves only when laid out
    // again in full.
    QTextDocument* doc = const_cast<QTextDocument*>(block.document());
    doc->markContentsDirty(0, doc->characterCount());
}

// The table of contents goes in front of the first chapter, on the title page: one row per
// chapter, its page number filled in once the layout is known.
QTextTable* insertContents(const std::vector<QTextBlock>& chapters)
{
    QStringList names;
    for (const QTextBlock& chapter : chapters)
        names << chapter.text();
    QTextCursor cursor(chapters.front());
    cursor.insertBlock();
    cursor.movePosition(QTextCursor::PreviousBlock);
    QTextBlockFormat heading;
    heading.setHeadingLevel(3);
    heading.setTopMargin(18);
    heading.setBottomMargin(6);
    cursor.setBlockFormat(heading);
    QTextCharFormat headingChars;
    headingChars.setFontPointSize(13);
    headingChars.setFontWeight(QFont::Bold);
    headingChars.setForeground(Accent);
    cursor.insertText(QStringLiteral("Содержание"), headingChars);

    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setCellPadding(2);
    tf.setCellSpacing(0);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tf.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 90),
                                  QTextLength(QTextLength::PercentageLength, 10)});
    QTextTable* table = cursor.insertTable(int(names.size()), 2, tf);
    for (int row = 0; row < int(names.size()); ++row) {
        table->cellAt(row, 0).firstCursorPosition().insertText(names[row]);
        QTextCursor page = table->cellAt(row, 1).firstCursorPosition();
        QTextBlockFormat right;
        right.setAlignment(Qt::AlignRight);
        page.setBlockFormat(right);
        page.insertText(QStringLiteral("00"));
    }
    return table;
}

// The 0-based page at a height in the document. A block moved to a new page starts at the page's
// top, which the layout gives a hair less exactly.
int pageAt(const QTextDocument& doc, qreal y) { return int((y + 0.5) / doc.pageSize().height()); }

int pageOf(QTextDocument& doc, const QTextBlock& block)
{
    return pageAt(doc, doc.documentLayout()->blockBoundingRect(block).top());
}

// A heading is kept with the first line that follows it: if they would fall on different
// pages, the heading moves to the next page. A chapter that would begin in the lowest third of a
// page starts on the next one. Repeated until nothing moves.
void paginateHeadings(QTextDocument& doc)
{
    const qreal pageHeight = doc.pageSize().height();
    for (bool moved = true; moved;) {
        moved = false;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            const int level = block.blockFormat().headingLevel();
            if (level == 0 || !block.next().isValid())
                continue;
            if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            const qreal top = doc.documentLayout()->blockBoundingRect(block).top();
            const QTextBlock next = block.next();
            const QRectF nextRect = doc.documentLayout()->blockBoundingRect(next);
            const qreal firstLine = next.layout() && next.layout()->lineCount() > 0
                                        ? next.layout()->lineAt(0).height()
                                        : nextRect.height();
            const bool lowChapter =
                level == 2 && top - pageAt(doc, top) * pageHeight > pageHeight * 2 / 3;
            if (lowChapter || pageAt(doc, top) != pageAt(doc, nextRect.top() + firstLine - 1)) {
                setPageBreakBefore(block);
                moved = true;
                break;
            }
        }
    }
}

void drawFooter(QPainter& painter, const QPdfWriter& writer, const QRectF& area, int page,
                int pages)
{
    painter.save();
    QFont font(BodyFamily);
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), pt(writer, 0.5)));
    painter.drawLine(area.topLeft(), area.topRight());
    const QRectF text = area.adjusted(0, pt(writer, 3), 0, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, Title);
    painter.drawText(text, Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("%1 / %2").arg(page).arg(pages));
    painter.restore();
}

} // namespace

int main(int argc, char** argv)
{
    // The PDF's date stamp in UTC: see stampSourceDate.
    qputenv("TZ", "UTC");
    tzset();
    // The PDF writer emits its fonts in the order of a hash table: without a fixed seed that order,
    // and so the file, would change from run to run.
    QHashSeed::setDeterministicGlobalSeed();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: mkmanual <manual.md> <output.pdf>"));
    const QString sourcePath = args[1];
    const QString outputPath = args[2];

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(sourcePath));
    const QString markdown = QString::fromUtf8(source.readAll());

    for (const QString& family : {BodyFamily, MonoFamily})
        if (!QFontDatabase::hasFamily(family))
            return fail(QStringLiteral("font family '%1' is not installed").arg(family));

    QPdfWriter writer(outputPath);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(Title);
    writer.setCreator(QStringLiteral("mkmanual"));

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(sourcePath).absolutePath() + u'/'));
    QFont body(BodyFamily);
    body.setPointSizeF(BodyPointSize);
    doc.setDefaultFont(body);
    doc.setDocumentMargin(0);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);

    QStringList missing;
    if (!checkImages(doc, missing))
        return fail(QStringLiteral("images not found: %1").arg(missing.join(u", ")));
    const std::vector<QTextBlock> chapters = chapterHeadings(doc);
    if (chapters.empty())
        return fail(QStringLiteral("no chapters (\"## \" headings) in %1").arg(sourcePath));

    styleBlocks(doc);
    styleTables(doc);
    QTextTable* contents = insertContents(chapters);
    // Block handles do not survive the insertion: look the chapter up again.
    setPageBreakBefore(chapterHeadings(doc).front());

    // The footer takes the bottom of the printable area; the text gets the rest.
    const qreal footerHeight = pt(writer, 16);
    const QSizeF printable(writer.width(), writer.height());
    fitImages(doc, printable.width(), writer.resolution());
    doc.setPageSize(QSizeF(printable.width(), printable.height() - footerHeight));
    paginateHeadings(doc);

    // The contents must stay on the title page, or the page numbers it gives would be off.
    if (doc.documentLayout()->frameBoundingRect(contents).bottom() > doc.pageSize().height())
        return fail(QStringLiteral("the table of contents does not fit on the title page"));
    const std::vector<QTextBlock> laidOut = chapterHeadings(doc);
    for (int row = 0; row < int(laidOut.size()) && row < contents->rows(); ++row) {
        QTextCursor cell = contents->cellAt(row, 1).firstCursorPosition();
        cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cell.insertText(QString::number(pageOf(doc, laidOut[row]) + 1));
    }

    QPainter painter(&writer);
    const int pages = doc.pageCount();
    const qreal pageHeight = doc.pageSize().height();
    const qreal gap = pt(writer, 4);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -page * pageHeight);
        doc.drawContents(&painter, QRectF(0, page * pageHeight, printable.width(), pageHeight));
        painter.restore();
        drawFooter(painter, writer,
                   QRectF(0, pageHeight + gap, printable.width(), footerHeight - gap), page + 1,
                   pages);
    }
    if (!painter.end())
        return fail(QStringLiteral("cannot write %1").arg(outputPath));
    QString error;
    if (!stampSourceDate(outputPath, error))
        return fail(QStringLiteral("%1: %2").arg(outputPath, error));
    return 0;
}
