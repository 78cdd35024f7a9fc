#pragma once

#include <QFontMetricsF>
#include <QList>
#include <QString>

// Where a text of Japanese and Latin breaks into lines of a given width, by the rules of
// Japanese typesetting: no line begins with a closing bracket, a small kana, the long vowel
// mark, an iteration mark or a sentence mark, and none ends with an opening bracket. Latin
// words are not split, and blanks stay at the end of the line they follow. When the rules
// move a break back, it goes back to the start of the phrase where one is near.
namespace japanese_line_breaks {

bool may_begin_line(QChar c);
bool may_end_line(QChar c);

// Whether a break moves back to the start of a near phrase, or stays where the rules allow.
enum class Phrases { KeepWhole, MaySplit };

// The number of characters of each line, in order; a line separator ends its line.
QList<qsizetype> line_lengths(const QString& text, const QFontMetricsF& metrics, qreal width,
                              Phrases phrases = Phrases::KeepWhole);

}  // namespace japanese_line_breaks
