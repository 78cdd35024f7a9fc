#pragma once

#include <QString>

#include <cstdint>

// Where the two checker services live. The shipped program uses the built-in values;
// tests put their own host and port here.
struct ServiceEndpoints {
    QString ugtop_host = QStringLiteral("www.ugtop.com");
    QString shindan_host = QStringLiteral("taruo.net");
    quint16 port = 80;
};

// Describes the selected checker service.
struct ServiceProfile {
    QString service_host;
    QString request_target;
    QString start_marker;
    QString end_marker;
    std::int16_t scan_start = 0;  // 1-based
    std::int16_t marker_len = 0;
    std::int16_t ip_offset = 0;
};

inline const QString kServiceUgtop = QStringLiteral("UGTOP");
inline const QString kServiceShindan = QStringLiteral("診断くん");
