/*
 * Draws the history as lanes over a common time axis and answers what lies under the mouse.
 * set_data replaces the whole picture; painting and hovering then take their places from the same
 * lane rectangles, so a change there moves both. x_of turns a time into a pixel and ms_of turns a
 * pixel back into a time. The lane for IPv6 exists while its list has entries, and the lanes below
 * it and the height hint shift with it.
 */
#include "ui/history/timeline_plot.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kLeft = 56;
constexpr int kRight = 12;
constexpr int kTop = 8;
constexpr int kBandHeight = 44;
constexpr int kGap = 8;
constexpr int kFailureHeight = 16;
constexpr int kAxisHeight = 22;
constexpr qint64 kHourMs = 60LL * 60 * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

QString local_text(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// The steps of the time axis: ticks at local times, labelled in the form that suits the span.
struct AxisStep {
    // The longest span, inclusive, this step is used for. One of the three counts below is set and
    // the others are 0; the tick functions test them in this order.
    qint64 span_up_to;
    int hours;     // a tick every so many hours, or
    int days;      // days, or
    int months;    // months
    const char* format;
};

// Sorted by span, as draw_axis takes the first that fits: 7 days is over the 2-day limit and
// within 10, so it gets daily ticks. The last entry takes whatever is left, so the search cannot
// fail.
constexpr AxisStep kSteps[] = {
    {2 * kDayMs, 3, 0, 0, "HH:mm"},
    {10 * kDayMs, 0, 1, 0, "M/d"},
    {45 * kDayMs, 0, 5, 0, "M/d"},
    {400 * kDayMs, 0, 0, 1, "yyyy/M"},
    {4 * 365 * kDayMs, 0, 0, 3, "yyyy/M"},
    {std::numeric_limits<qint64>::max(), 0, 0, 12, "yyyy"},
};

// Rounds down to a tick and moves on if that lies before the left edge. With 3 hours, 10:20 goes
// to 9:00 and then 12:00; with 3 months, 20 May goes to 1 April and then 1 July. Steps of days
// begin at the next midnight, whatever the day of the month.
QDateTime first_tick(const QDateTime& from, const AxisStep& step) {
    if (step.hours > 0) {
        QDateTime t(from.date(), QTime(from.time().hour() - from.time().hour() % step.hours, 0));
        return t < from ? t.addSecs(step.hours * 3600) : t;
    }
    if (step.days > 0) {
        QDateTime t(from.date(), QTime(0, 0));
        return t < from ? t.addDays(1) : t;
    }
    const QDate d = from.date();
    const int month0 = (d.month() - 1) / step.months * step.months;
    QDateTime t(QDate(d.year(), month0 + 1, 1), QTime(0, 0));
    return t < from ? t.addMonths(step.months) : t;
}

// Days and months are added by the calendar, which keeps those ticks at midnight when a day is not
// 24 hours long.
QDateTime next_tick(const QDateTime& t, const AxisStep& step) {
    if (step.hours > 0) return t.addSecs(step.hours * 3600);
    if (step.days > 0) return t.addDays(step.days);
    return t.addMonths(step.months);
}

}  // namespace

QColor address_colour(const QString& address) {
    // Neighbouring hashes land far apart on the colour circle.
    const uint hash = static_cast<uint>(qHash(address, 0));
    // A hash one higher turns the hue by 137 degrees: 1, 2 and 3 give 137, 274 and 51. Saturation
    // stays within 110 to 189 at a constant brightness, so the dark label remains readable on it.
    return QColor::fromHsv(static_cast<int>((hash * 137u) % 360u), 110 + static_cast<int>(hash % 80u), 215);
}

TimelinePlot::TimelinePlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("plot"));
    setMouseTracking(true);
    // Qt does not clear the background then, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TimelinePlot::sizeHint() const {
    // 106 pixels high with one address lane, 158 with two.
    return {720, kTop + kBandHeight + (has_ipv6_lane() ? kGap + kBandHeight : 0) + kGap + kFailureHeight + kAxisHeight + 8};
}
QSize TimelinePlot::minimumSizeHint() const { return {360, sizeHint().height()}; }

void TimelinePlot::set_data(Data data) {
    const bool had_ipv6_lane = has_ipv6_lane();
    data_ = std::move(data);
    // Keeps the span at 1 ms or more, as x_of divides by it.
    if (data_.to_ms <= data_.from_ms) data_.to_ms = data_.from_ms + 1;
    // The height hint changes just when the IPv6 lane comes or goes, so the layout is asked again
    // in that case alone.
    if (had_ipv6_lane != has_ipv6_lane()) updateGeometry();
    update();
}

// Two pixels a slice, the same as the least width of a failure mark in paintEvent.
int TimelinePlot::slices() const { return std::max(1, band_lane().width() / 2); }

QRect TimelinePlot::band_lane() const { return {kLeft, kTop, std::max(1, width() - kLeft - kRight), kBandHeight}; }

QRect TimelinePlot::band6_lane() const {
    if (!has_ipv6_lane()) return {};
    return {kLeft, kTop + kBandHeight + kGap, band_lane().width(), kBandHeight};
}

QRect TimelinePlot::failure_lane() const {
    // QRect::bottom() is the last row inside the rectangle, hence the 1. The lane starts at y 60
    // below a single address lane and at 112 below two.
    const int above = has_ipv6_lane() ? band6_lane().bottom() + 1 : band_lane().bottom() + 1;
    return {kLeft, above + kGap, band_lane().width(), kFailureHeight};
}

// Times outside the span are held at the edges, so a band that began earlier is drawn from the
// left edge.
double TimelinePlot::x_of(qint64 ms) const {
    const QRect lane = band_lane();
    const double share = static_cast<double>(ms - data_.from_ms) / static_cast<double>(data_.to_ms - data_.from_ms);
    return lane.left() + std::clamp(share, 0.0, 1.0) * lane.width();
}

// Not held at the edges, unlike x_of: a pixel outside the lane gives a time outside the span. The
// lane is at least 1 pixel wide, so the division is defined.
qint64 TimelinePlot::ms_of(int x) const {
    const QRect lane = band_lane();
    const double share = static_cast<double>(x - lane.left()) / lane.width();
    return data_.from_ms + static_cast<qint64>(share * static_cast<double>(data_.to_ms - data_.from_ms));
}

void TimelinePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QRect bands = band_lane();
    const QRect fails = failure_lane();
    const QRect bands6 = band6_lane();
    painter.fillRect(bands, QColor(0xf2, 0xf2, 0xf2));
    if (!bands6.isEmpty()) painter.fillRect(bands6, QColor(0xf2, 0xf2, 0xf2));
    painter.fillRect(fails, QColor(0xf7, 0xf7, 0xf7));

    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, bands.top(), kLeft - 6, bands.height()), Qt::AlignRight | Qt::AlignVCenter,
                     bands6.isEmpty() ? QStringLiteral("アドレス") : QStringLiteral("IPv4"));
    if (!bands6.isEmpty())
        painter.drawText(QRect(0, bands6.top(), kLeft - 6, bands6.height()), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("IPv6"));
    painter.drawText(QRect(0, fails.top(), kLeft - 6, fails.height()), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("失敗"));

    draw_bands(painter, bands, data_.bands);
    if (!bands6.isEmpty()) draw_bands(painter, bands6, data_.bands6);
    for (const HistoryDatabase::Failures& slice : std::as_const(data_.failures)) {
        const double x0 = x_of(slice.first_ms);
        const double x1 = std::max(x0 + 2.0, x_of(slice.last_ms));
        painter.fillRect(QRectF(x0, fails.top() + 2, x1 - x0, fails.height() - 4), QColor(0xd0, 0x30, 0x30));
    }
    draw_axis(painter);
}

void TimelinePlot::draw_bands(QPainter& painter, const QRect& bands, const QList<HistoryDatabase::Band>& list) const {
    const QFontMetrics metrics(font());
    for (const HistoryDatabase::Band& band : list) {
        const double x0 = x_of(band.first_ms);
        // A negative replaced_ms marks an address still in use, whose band runs to the right edge.
        // Even the shortest band gets 1 pixel, and the white line sets it off from its neighbour.
        const double x1 = x_of(band.replaced_ms < 0 ? data_.to_ms : band.replaced_ms);
        const QRectF area(x0, bands.top(), std::max(1.0, x1 - x0), bands.height());
        painter.fillRect(area, address_colour(band.address));
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(QPointF(x0, bands.top()), QPointF(x0, bands.bottom()));
        // Narrower than eight digits, a band goes without its text; otherwise the text is cut to
        // the width less 3 pixels on either side.
        if (area.width() > metrics.horizontalAdvance(u'0') * 8) {
            painter.setPen(QColor(0x20, 0x20, 0x20));
            const QString shown = metrics.elidedText(band.address, Qt::ElideRight, static_cast<int>(area.width()) - 6);
            painter.drawText(area.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
    }
}

void TimelinePlot::draw_axis(QPainter& painter) const {
    const QRect lane = band_lane();
    const int y = failure_lane().bottom() + 2;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(lane.left(), y, lane.right(), y);
    const qint64 span = data_.to_ms - data_.from_ms;
    const AxisStep& step = *std::find_if(std::begin(kSteps), std::end(kSteps),
                                         [span](const AxisStep& s) { return span <= s.span_up_to; });
    const QFontMetrics metrics(font());
    // Far enough left that the first label is not held back by the spacing test below.
    int last_right = -1000;
    for (QDateTime t = first_tick(QDateTime::fromMSecsSinceEpoch(data_.from_ms), step);
         t.isValid() && t.toMSecsSinceEpoch() <= data_.to_ms; t = next_tick(t, step)) {
        const int x = static_cast<int>(x_of(t.toMSecsSinceEpoch()));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(x, y, x, y + 4);
        const QString label = t.toString(QString::fromLatin1(step.format));
        const int w = metrics.horizontalAdvance(label);
        // The tick is already drawn; just the label is left out when it comes too close to the
        // last one or would pass the widget's edge. After a 40-pixel label centred at 100, the
        // next of that width needs its centre at 147 or more.
        if (x - w / 2 <= last_right + 6 || x + w / 2 > width()) continue;
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(x - w / 2, y + 4 + metrics.ascent(), label);
        last_right = x + w / 2;
    }
}

QString TimelinePlot::text_at(QPoint point) const {
    const qint64 at = ms_of(point.x());
    const bool in_ipv6_lane = band6_lane().contains(point);
    if (band_lane().contains(point) || in_ipv6_lane) {
        for (const HistoryDatabase::Band& band : std::as_const(in_ipv6_lane ? data_.bands6 : data_.bands)) {
            const qint64 end = band.replaced_ms < 0 ? data_.to_ms : band.replaced_ms;
            // The end is exclusive: at the moment of replacement the new address is named, not the
            // old one.
            if (at < band.first_ms || at >= end) continue;
            return QStringLiteral("%1\n%2 から %3\n%4")
                .arg(band.address, local_text(band.first_ms),
                     band.replaced_ms < 0 ? QStringLiteral("今まで") : local_text(band.replaced_ms), band.service);
        }
        return QString();
    }
    if (failure_lane().contains(point)) {
        // Two pixels either side, so that a thin mark can be hit.
        const qint64 slack = ms_of(point.x() + 2) - at;
        // The slack is two pixels turned into time: with a week on 700 pixels, 28.8 minutes either
        // way. If several marks are within reach, the first in the list is named.
        for (const HistoryDatabase::Failures& slice : std::as_const(data_.failures)) {
            if (at + slack < slice.first_ms || at - slack > slice.last_ms) continue;
            const QString when = slice.count == 1 ? local_text(slice.first_ms)
                                                  : local_text(slice.first_ms) + QStringLiteral(" から ") +
                                                        local_text(slice.last_ms);
            return QStringLiteral("取得失敗 %1回\n%2\n%3").arg(QString::number(slice.count), when, slice.service);
        }
    }
    return QString();
}

// Over nothing, a tip still showing is hidden and the event is left unaccepted. Otherwise the text
// is escaped before its newlines become breaks; the other way round, the break tags would be
// escaped too and appear as text.
bool TimelinePlot::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = text_at(help->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Rich text of escaped lines: what a service sent never becomes markup.
    QToolTip::showText(help->globalPos(),
                       QStringLiteral("<qt>") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                           QStringLiteral("</qt>"),
                       this);
    return true;
}
