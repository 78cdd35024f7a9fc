#pragma once

#include <QList>
#include <QWidget>

// The main window's client area. Keeps the etched separator lines drawn onto it and paints
// them on every repaint, so they survive covering and uncovering.
class EtchedBackground : public QWidget {
    Q_OBJECT
public:
    struct EtchedLine {
        int x_twips;
        int y_twips;
        int width_twips;
        bool operator==(const EtchedLine&) const = default;
    };

    explicit EtchedBackground(QWidget* parent = nullptr);

    // A line in the button-shadow colour from (x, y) to (x + width, y), and 20 twips lower one
    // in the 3D highlight colour.
    void draw_etched_line(int x_twips, int y_twips, int width_twips);
    const QList<EtchedLine>& etched_lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<EtchedLine> lines_;
};
