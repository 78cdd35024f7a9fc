/*
 * Reads each gap by restarting since_last_, so a gap runs from the tick before, or from
 * construction for the first tick.
 */
#include "heartbeat.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kPeriodMs = 50;
constexpr qint64 kReportedBlockMs = 500;
}  // namespace

Heartbeat::Heartbeat(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &Heartbeat::tick);
    timer_.start(kPeriodMs);
    since_last_.start();
}

Heartbeat::~Heartbeat() {
    std::printf("longest %lld\n", static_cast<long long>(longest_));
    std::fflush(stdout);
}

void Heartbeat::tick() {
    const qint64 gap = since_last_.restart();
    longest_ = std::max(longest_, gap);
    // A gap of exactly 500 is not printed, though longest_ has already counted it.
    if (gap <= kReportedBlockMs) return;
    std::printf("blocked %lld\n", static_cast<long long>(gap));
    std::fflush(stdout);
}
