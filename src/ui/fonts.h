#pragma once

#include <QFont>

// The Japanese fonts the windows were laid out for are not on this system; these are the
// nearest installed ones, proportional and fixed-pitch.
QFont proportional_font(double point_size);
QFont fixed_pitch_font(double point_size);

#include <QRawFont>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// The fixed-pitch face has one weight, of its own style name; the Japanese it lacks would come
// from the face of the Japanese family that bears that name, a heavier one where the family
// has it. This draws every run of a document that the fixed-pitch face has no glyphs for in
// the regular face of the Japanese family instead.
class RegularJapaneseRuns final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    RegularJapaneseRuns(QTextDocument* document, const QFont& fixed_pitch);

protected:
    void highlightBlock(const QString& text) override;

private:
    QRawFont latin_;
    QTextCharFormat japanese_;
};
