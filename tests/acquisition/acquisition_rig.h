/*
 * Sets up one Acquisition with a recording view, a manual clock and a recorder of outcomes, so
 * that a test can run cycles and compare the log text and what followed. The constructor fills in
 * the view before it builds the engine, then links the two and selects the service. The constants
 * at the end are message parts for the expected log lines.
 */
#pragma once

#include <QTcpServer>

#include <memory>

#include "acquisition/acquisition.h"
#include "acquisition/address_change.h"
#include "core/app_context.h"
#include "core/clock.h"
#include "support/recording_view.h"
#include "support/reserved_port.h"

// Counts what follows a cycle, and the address each change handling saw.
class RecordingOutcomes final : public AcquisitionOutcomes {
public:
    void handle_change(const AddressChange& change) override { handled_ips.append(change.ip); }
    void send_notice_mail() override { mails_with_ip.append(ctx->state.current_ip); }

    // Must be set before send_notice_mail(), which reads the current address through it.
    AppContext* ctx = nullptr;
    QStringList handled_ips;
    QStringList mails_with_ip;
};

// One engine against a recording window, with a clock that stands still, so the time text
// of every log line is "13:15:12".
struct AcquisitionRig {
    explicit AcquisitionRig(quint16 port, const QString& service = QStringLiteral("UGTOP"),
                            ServiceEndpoints endpoints = local_endpoints(0)) {
        // Overwrites the port of endpoints passed in as well, so callers choose only the rest.
        endpoints.port = port;
        outcomes.ctx = &ctx;
        view.service = service;
        view.interval = QStringLiteral("100");
        acquisition = std::make_unique<Acquisition>(ctx, view, outcomes, endpoints);
        view.set_acquisition(acquisition.get());
        acquisition->select_service();
    }

    static ServiceEndpoints local_endpoints(quint16 port) {
        ServiceEndpoints e;
        e.ugtop_host = QStringLiteral("127.0.0.1");
        e.shindan_host = QStringLiteral("127.0.0.1");
        e.port = port;
        return e;
    }

    // A port on 127.0.0.1 that nobody listens on, held for the whole test program.
    static quint16 closed_port() {
        static ReservedPort reserved;
        return reserved.port();
    }

    QString line(const QString& message) const { return QStringLiteral("13:15:12 ") + message + QStringLiteral("\r\n"); }
    QString host_line(const QString& host, const QString& message) const { return line(host + message); }

    // The order matters: ctx is built from clock and view from ctx, and acquisition, declared
    // last, is destroyed first.
    ManualClock clock;
    AppContext ctx{QString(), clock};
    RecordingView view{ctx};
    RecordingOutcomes outcomes;
    std::unique_ptr<Acquisition> acquisition;
};

// The first five continue a host name, for host_line(); the last two stand alone, for line().
inline const QString kConnectMsg = QStringLiteral("に対してコネクションを要求しました...");
inline const QString kRequestMsg = QStringLiteral("に対してHTTPリクエストを要求しました...");
inline const QString kReceivedMsg = QStringLiteral("からの応答文を受信しました");
inline const QString kDisconnectMsg = QStringLiteral("からコネクションを切断しました...");
inline const QString kFailedConnectMsg = QStringLiteral("への接続に失敗しました...");
inline const QString kSuccessMsg = QStringLiteral("IPアドレスの取得に成功！");
inline const QString kFailedCycleMsg =
    QStringLiteral("IPアドレスを取得出来ませんでした。次回再取得時に接続先ＷＥＢサイトを変更します。");
