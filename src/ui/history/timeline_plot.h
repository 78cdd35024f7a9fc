#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "history/history_database.h"

// The history as a picture: each address a band of its own colour from when it was first
// seen to when another replaced it, the IPv6 addresses on a lane of their own under the IPv4
// ones when there are any, and the failed attempts on a lane below. Hovering names the time,
// the address and the service.
class TimelinePlot final : public QWidget {
    Q_OBJECT
public:
    struct Data {
        qint64 from_ms = 0;   // the left edge
        qint64 to_ms = 0;     // the right edge: now
        QList<HistoryDatabase::Band> bands;
        QList<HistoryDatabase::Band> bands6;  // the IPv6 lane is drawn when this has any
        QList<HistoryDatabase::Failures> failures;
    };

    explicit TimelinePlot(QWidget* parent = nullptr);

    void set_data(Data data);
    const Data& data() const { return data_; }
    // How many slices of time the failures lane is drawn in.
    int slices() const;
    // What hovering at `point` shows, as plain text lines; empty over nothing.
    QString text_at(QPoint point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect band_lane() const;
    // Empty while there is no IPv6 lane.
    QRect band6_lane() const;
    bool has_ipv6_lane() const { return !data_.bands6.isEmpty(); }
    void draw_bands(class QPainter& painter, const QRect& lane, const QList<HistoryDatabase::Band>& bands) const;
    QRect failure_lane() const;
    double x_of(qint64 ms) const;
    qint64 ms_of(int x) const;
    void draw_axis(class QPainter& painter) const;

    Data data_;
};

// The colour an address is drawn in, the same each time.
QColor address_colour(const QString& address);
