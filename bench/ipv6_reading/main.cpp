// The IPv6 reading of one cycle from the interface, as the window's thread does it: the three
// rtnetlink dumps and the choice. Prints the median, the 99th percentile and the longest of
// many readings, in microseconds, and the address read.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "acquisition/ipv6_reader.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    std::vector<qint64> nanoseconds;
    nanoseconds.reserve(static_cast<size_t>(readings));
    Ipv6Reading reading;
    for (int i = 0; i < readings; ++i) {
        QElapsedTimer clock;
        clock.start();
        reading = Ipv6Reader::read_interface();
        nanoseconds.push_back(clock.nsecsElapsed());
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto at = [&](double share) { return nanoseconds[static_cast<size_t>(share * double(readings - 1))] / 1000.0; };
    std::printf("%.1f %.1f %.1f %s\n", at(0.5), at(0.99), nanoseconds.back() / 1000.0,
                qUtf8Printable(reading.address.value_or(reading.cause)));
    return reading.address ? 0 : 1;
}
