#include "ui/wrapped_label.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "ui/japanese_line_breaks.h"

#include <cmath>

namespace {
constexpr double kPitchPerEm = 1.1;
constexpr int kPushingBlanks = 3;  // this many blanks in a row or more push the rest onto the next line
// Where the baseline of a Japanese line sits below its top, in ems.
constexpr double kBaselinePerEm = 0.88;
}  // namespace

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QString WrappedLabel::shown_text() const {
    const QString original = text();
    QString shown;
    qsizetype blanks = 0;  // blanks in a row just before position i
    for (qsizetype i = 0; i <= original.size(); ++i) {
        if (i < original.size() && (original[i] == u' ' || original[i] == QChar(0x3000))) {
            ++blanks;
            continue;
        }
        shown += blanks >= kPushingBlanks ? QString(QChar::LineSeparator) : original.mid(i - blanks, blanks);
        blanks = 0;
        if (i < original.size()) shown += original[i];
    }
    return shown;
}

double WrappedLabel::line_pitch() const { return QFontInfo(font()).pixelSize() * kPitchPerEm; }

int WrappedLabel::height_of(qsizetype lines) const { return static_cast<int>(std::ceil(lines * line_pitch())); }

QList<qsizetype> WrappedLabel::line_lengths(const QString& shown, int width) const {
    using japanese_line_breaks::Phrases;
    const QFontMetricsF metrics(font());
    const qreal room = width - kSparePx;
    QList<qsizetype> lengths = japanese_line_breaks::line_lengths(shown, metrics, room);
    // Keeping phrases whole never costs the end of the text: where the box has no room for the
    // line that it adds, the lines break wherever the rules allow.
    if (height() > 0 && height_of(lengths.size()) > height()) {
        QList<qsizetype> tighter = japanese_line_breaks::line_lengths(shown, metrics, room, Phrases::MaySplit);
        if (tighter.size() < lengths.size()) return tighter;
    }
    return lengths;
}

int WrappedLabel::lay_out(QTextLayout& layout, int width) const {
    layout.setFont(font());
    const double em = QFontInfo(font()).pixelSize();
    const QList<qsizetype> lengths = line_lengths(layout.text(), width);
    int lines = 0;
    layout.beginLayout();
    for (const qsizetype length : lengths) {
        if (length > 0) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setNumColumns(static_cast<int>(length), width);
            line.setPosition(QPointF(0, lines * line_pitch() + kBaselinePerEm * em - line.ascent()));
        }
        ++lines;
    }
    layout.endLayout();
    return lines;
}

int WrappedLabel::line_count() const {
    QTextLayout layout(shown_text());
    return lay_out(layout, width());
}

QStringList WrappedLabel::lines() const {
    const QString shown = shown_text();
    QStringList result;
    qsizetype start = 0;
    for (const qsizetype length : line_lengths(shown, width())) {
        QString line = shown.mid(start, length);
        line.remove(QChar::LineSeparator);
        result.append(line);
        start += length;
    }
    return result;
}

int WrappedLabel::heightForWidth(int width) const {
    QTextLayout layout(shown_text());
    return height_of(lay_out(layout, width));
}

void WrappedLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout(shown_text());
    lay_out(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}
