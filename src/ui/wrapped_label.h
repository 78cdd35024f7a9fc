#pragma once

#include <QLabel>
#include <QList>
#include <QStringList>

class QTextLayout;

// A label of several lines that sets its lines as close as Japanese text allows. The installed
// Japanese fonts reserve far more room above and below a line than the ones the dialogs were
// laid out for, so two lines would not fit into a box meant for two. A run of blanks that
// pushes the rest of the text onto the next line in the fonts of the layout starts a new line
// here, whatever the width of the blanks in the fonts at hand.
class WrappedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    // Every line ends this many pixels short of the label's edge. The same text measures up to a
    // pixel wider on another display, or through the layout that draws it, than the font's metrics
    // say; a line that filled the box to the last pixel would lose its last character there.
    static constexpr int kSparePx = 1;

    // Lines needed for the text at the label's width and font.
    int line_count() const;
    // The text of each line as it is drawn.
    QStringList lines() const;
    // Line pitch in pixels: the font's em, and a little room between the lines.
    double line_pitch() const;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shown_text() const;
    int height_of(qsizetype lines) const;
    QList<qsizetype> line_lengths(const QString& shown, int width) const;
    int lay_out(QTextLayout& layout, int width) const;
};
