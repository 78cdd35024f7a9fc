#include "ui/wrapped_label.h"

#include <QFontInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>

namespace {
constexpr double kPitchPerEm = 1.1;
// Where the baseline of a Japanese line sits below its top, in ems.
constexpr double kBaselinePerEm = 0.88;
}  // namespace

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QString WrappedLabel::shown_text() const {
    static const QRegularExpression kPushingBlanks(QStringLiteral("[ \u3000]{3,}"));
    QString shown = text();
    return shown.replace(kPushingBlanks, QString(QChar::LineSeparator));
}

double WrappedLabel::line_pitch() const { return QFontInfo(font()).pixelSize() * kPitchPerEm; }

int WrappedLabel::lay_out(QTextLayout& layout, int width) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    const double em = QFontInfo(font()).pixelSize();
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lines * line_pitch() + kBaselinePerEm * em - line.ascent()));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

int WrappedLabel::line_count() const {
    QTextLayout layout(shown_text());
    return lay_out(layout, width());
}

int WrappedLabel::heightForWidth(int width) const {
    QTextLayout layout(shown_text());
    return static_cast<int>(std::ceil(lay_out(layout, width) * line_pitch()));
}

void WrappedLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout(shown_text());
    lay_out(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}
