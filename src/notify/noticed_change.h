#pragma once

#include <QDateTime>
#include <QString>

#include "core/app_context.h"

// One change as the change handling saw it, for a notice shown a moment later, when the
// shared state has already moved on to the new address.
struct NoticedChange {
    QString new_ip;         // current_ip
    QString previous_ip;    // last_ip as kept, the failure marker included
    QString previous_time;  // last_time
    QDateTime seen;

    static NoticedChange of(const AppContext& ctx) {
        return {ctx.state.current_ip, ctx.state.last_ip, ctx.state.last_time, ctx.now()};
    }
};
