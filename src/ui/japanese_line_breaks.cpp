#include "ui/japanese_line_breaks.h"

namespace japanese_line_breaks {
namespace {

const QString kClosing = QStringLiteral(")]}）］｝〕〉》」』】〙〗〟’”｠»");
const QString kOpening = QStringLiteral("([{（［｛〔〈《「『【〘〖〝‘“｟«");
const QString kSmallKana = QStringLiteral("ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿｧｨｩｪｫｯｬｭｮ");
const QString kMarks = QStringLiteral("ーｰ、。，．・：；？！,.:;?!｡､･‼⁇⁈⁉ゝゞヽヾ々〻…‥");

// A phrase moves on whole when its start lies within this fraction of the line's end.
constexpr qsizetype kPhraseReach = 3;

bool is_blank(QChar c) { return c == u' ' || c == QChar(0x3000); }

bool is_word_letter(QChar c) { return c.unicode() < 0x3000 && c.isLetterOrNumber(); }

bool is_hiragana(QChar c) { return c.unicode() >= 0x3041 && c.unicode() <= 0x309F; }

// A line may end just before position `at` (0 < at < size).
bool may_break_before(const QString& text, qsizetype at) {
    const QChar before = text[at - 1];
    const QChar after = text[at];
    if (before == QChar::LineSeparator) return true;
    if (is_blank(after)) return false;
    if (is_blank(before)) return true;
    if (!may_end_line(before) || !may_begin_line(after)) return false;
    return !(is_word_letter(before) && is_word_letter(after));
}

// A break that falls between phrases: after blanks, before an opening bracket, after a closing
// bracket or a sentence mark, or where the particles and endings in hiragana meet the next word.
bool is_phrase_start(const QString& text, qsizetype at) {
    const QChar before = text[at - 1];
    const QChar after = text[at];
    if (is_blank(before) || kOpening.contains(after)) return true;
    if (kClosing.contains(before) || kMarks.contains(before)) return before != u'ー';
    return is_hiragana(before) && !is_hiragana(after) && !kMarks.contains(after) && !kSmallKana.contains(after);
}

qreal advance_without_trailing_blanks(const QString& text, qsizetype start, qsizetype length,
                                      const QFontMetricsF& metrics) {
    while (length > 0 && is_blank(text[start + length - 1])) --length;
    return metrics.horizontalAdvance(text.mid(start, length));
}

// The most characters from `start` that fit into the width; at least one.
qsizetype fitting_length(const QString& text, qsizetype start, const QFontMetricsF& metrics, qreal width) {
    qsizetype length = 1;
    while (start + length < text.size() && text[start + length - 1] != QChar::LineSeparator &&
           advance_without_trailing_blanks(text, start, length + 1, metrics) <= width)
        ++length;
    return length;
}

qsizetype next_line_length(const QString& text, qsizetype start, const QFontMetricsF& metrics, qreal width,
                           Phrases phrases) {
    const qsizetype fitting = fitting_length(text, start, metrics, width);
    qsizetype end = start + fitting;
    if (end >= text.size()) return text.size() - start;
    if (text[end - 1] == QChar::LineSeparator) return fitting;
    // Blanks after the last character that fits stay on its line.
    while (end < text.size() && is_blank(text[end])) ++end;
    if (end >= text.size()) return end - start;
    if (may_break_before(text, end) && (phrases == Phrases::MaySplit || is_phrase_start(text, end)))
        return end - start;

    // A phrase is not split when its start is near: most of the line stays where it is.
    end = start + fitting;
    const qsizetype kept = fitting - fitting / kPhraseReach;
    for (qsizetype at = end; phrases == Phrases::KeepWhole && at > start && at - start >= kept; --at) {
        if (may_break_before(text, at) && is_phrase_start(text, at)) return at - start;
    }
    for (qsizetype at = end; at > start; --at) {
        if (may_break_before(text, at)) return at - start;
    }
    // Nothing the rules allow: the longest line that fits.
    return fitting;
}

}  // namespace

bool may_begin_line(QChar c) { return !kClosing.contains(c) && !kSmallKana.contains(c) && !kMarks.contains(c); }

bool may_end_line(QChar c) { return !kOpening.contains(c); }

QList<qsizetype> line_lengths(const QString& text, const QFontMetricsF& metrics, qreal width, Phrases phrases) {
    QList<qsizetype> lengths;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype length = next_line_length(text, start, metrics, width, phrases);
        lengths.append(length);
        start += length;
    }
    // A text that ends with a line separator has an empty line after it.
    if (text.isEmpty() || text.back() == QChar::LineSeparator) lengths.append(0);
    return lengths;
}

}  // namespace japanese_line_breaks
