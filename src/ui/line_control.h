#pragma once

#include <QWidget>

// A separator line drawn in the default line colour, one pixel thick, lying over the window's
// background from (x1, y) to (x2, y), in twips.
class LineControl final : public QWidget {
    Q_OBJECT
public:
    LineControl(QWidget* parent, const char* name, int x1_twips, int x2_twips, int y_twips);

protected:
    void paintEvent(QPaintEvent* event) override;
};
