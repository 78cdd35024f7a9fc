#pragma once

// One generous time-out for every wait of the tests on sockets, timers, servers and programs:
// long enough for a loaded machine and for the sanitizer build, and only ever reached when a test
// fails (a failing QTRY then waits twice as long again, to say whether the condition came late). Every test program includes this header (the build adds it), so QTRY_VERIFY and
// QTRY_COMPARE wait this long too.

#include <QTest>

inline constexpr int kWaitMs = 30000;

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kWaitMs)
