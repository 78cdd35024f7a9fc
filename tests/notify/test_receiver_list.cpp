/*
 * Checks which receivers of an ordered list hear of an address change or an attempt, and which
 * addresses are kept when one fails to start. StandInList turns a short text into a ReceiverList
 * of StandIn receivers that write their names into one shared call log, and a test compares that
 * log, joined into one string, with the expected order. The first two tests drive the list
 * directly. The last one puts the same list behind a ChangeHandler and also looks at the addresses
 * left in the context.
 */
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "acquisition/address_change.h"
#include "core/app_context.h"
#include "notify/change_handler.h"
#include "notify/receiver_list.h"
#include "support/test_platform.h"

namespace {

// A receiver that writes down its name for each change and attempt, and may fail to start.
class StandIn final : public ChangeReceiver {
public:
    // The log is held by reference, so it must outlive the receiver.
    StandIn(QString name, QStringList& calls) : name_(std::move(name)), calls_(calls) {}
    bool on_change(const AddressChange&) override {
        // The name is written before the result is given, so a receiver that fails still shows in
        // the log: with D failing, the calls read "A B C D".
        calls_.append(name_);
        return !fails;
    }
    void on_attempt(const AttemptEnd&) override { calls_.append(name_ + QStringLiteral(" attempt")); }
    bool fails = false;

private:
    QString name_;
    QStringList& calls_;
};

// "A:every:go B:change:go C:auto:stop": each entry's name, reach and what its failure to start does.
struct StandInList {
    // Declared before the receivers that refer to it, so it is destroyed after them.
    QStringList calls;
    // The list gets plain pointers. Each receiver is allocated by itself, so those pointers stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<StandIn>> receivers;
    ReceiverList list;

    // Each entry needs its three parts, since they are indexed without a check. The failing names
    // are separated by spaces, as in "A B C E".
    StandInList(const QString& entries, const QString& failing) {
        for (const QString& entry : entries.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(u':');
            receivers.push_back(std::make_unique<StandIn>(parts[0], calls));
            // Whole names are compared. An empty text splits into one empty name, which matches no
            // named entry, so then nobody fails.
            receivers.back()->fails = failing.split(u' ').contains(parts[0]);
            const QString& reach = parts[1];
            // A reach other than the three words becomes NoChange, which is how "none" works, and
            // a last part other than "stop" means GoOn.
            list.add({parts[0], receivers.back().get(),
                      reach == "every"    ? ReceiverList::Reach::EveryAcquisition
                      : reach == "change" ? ReceiverList::Reach::EveryChange
                      : reach == "auto"   ? ReceiverList::Reach::ChangeWhenAutoReload
                                          : ReceiverList::Reach::NoChange,
                      parts[2] == "stop" ? ReceiverList::IfNotStarted::StopAndKeepPrevious : ReceiverList::IfNotStarted::GoOn});
        }
    }
};

// Builds a change whose flags and addresses agree: a family that did not change has the same
// previous and current address. IPv6 counts as monitored in both cases.
AddressChange change_of(bool ip_changed, bool ip6_changed) {
    AddressChange change;
    change.ip = QStringLiteral("192.0.2.7");
    change.previous_ip = ip_changed ? QStringLiteral("198.51.100.3") : change.ip;
    change.ip_changed = ip_changed;
    change.ipv6_monitored = true;
    change.ip6 = QStringLiteral("2001:db8::2");
    change.previous_ip6 = ip6_changed ? QStringLiteral("2001:db8::1") : change.ip6;
    change.ip6_changed = ip6_changed;
    return change;
}

// D, the one entry that stops, has E behind it with the same reach, so a missing E shows that the
// rest was stopped. F hears of no change, but does hear of attempts.
const QString kProgramLike = QStringLiteral("A:every:go B:change:go C:auto:go D:auto:stop E:auto:go F:none:go");

}  // namespace

class TestReceiverList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void each_entry_is_handed_what_its_rules_say_data() {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("ip_changed");
        QTest::addColumn<bool>("ip6_changed");
        QTest::addColumn<bool>("auto_reload");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<bool>("handed_on");

        // The reach: every acquisition, every change, a change while re-acquiring by itself.
        QTest::newRow("no change") << kProgramLike << "" << false << false << true << "A" << true;
        // B needs only the change. C, D and E also need auto_reload, so they drop out here.
        QTest::newRow("a change, auto_reload off") << kProgramLike << "" << true << false << false << "A B" << true;
        QTest::newRow("a change, auto_reload on") << kProgramLike << "" << true << false << true << "A B C D E" << true;
        // A change of either family is enough, so the calls are the same as for an IPv4 change.
        QTest::newRow("an IPv6 change alone") << kProgramLike << "" << false << true << true << "A B C D E" << true;
        QTest::newRow("the reach decides, not the place")
            << "A:auto:go B:every:go C:change:go" << "" << false << false << true << "B" << true;

        // A failure to start: it stops the rest and keeps the previous address only where the
        // entry says so, and only when the entry was handed the change.
        QTest::newRow("the stopping entry fails") << kProgramLike << "D" << true << false << true << "A B C D" << false;
        // All four failing entries have the rule "go", so E is still reached and the result stays
        // true.
        QTest::newRow("entries that go on fail") << kProgramLike << "A B C E" << true << false << true << "A B C D E" << true;
        // D would fail, but with auto_reload off it is not called, so its rule to stop has no
        // effect.
        QTest::newRow("the stopping entry is not reached") << kProgramLike << "D" << true << false << false << "A B" << true;
        QTest::newRow("the stopping entry, no change") << kProgramLike << "D" << false << false << true << "A" << true;
        QTest::newRow("the rule decides, not the place")
            << "A:every:stop B:every:go C:change:go" << "A" << true << false << true << "A" << false;
    }
    void each_entry_is_handed_what_its_rules_say() {
        QFETCH(QString, entries);
        QFETCH(QString, failing);
        QFETCH(bool, ip_changed);
        QFETCH(bool, ip6_changed);
        QFETCH(bool, auto_reload);
        QFETCH(QString, calls);
        QFETCH(bool, handed_on);
        StandInList s(entries, failing);
        // The list must run first: the log compared on the next line is filled by this call.
        QCOMPARE(s.list.hand_on(change_of(ip_changed, ip6_changed), auto_reload), handed_on);
        QCOMPARE(s.calls.join(u' '), calls);
    }

    // Attempts reach every entry, whatever its reach for changes.
    void every_attempt_reaches_every_entry() {
        StandInList s(kProgramLike, QString());
        s.list.attempt_ended(AttemptEnd{});
        // Joined with commas because each logged text has a space of its own.
        QCOMPARE(s.calls.join(u','), QStringLiteral("A attempt,B attempt,C attempt,D attempt,E attempt,F attempt"));
    }

    // Around the list: a failed write of the output file ends the handling before any entry
    // hears of the change; a stop keeps the previous address (both families); an IPv6 change
    // while IPv4 fails writes no file and keeps nothing of IPv4.
    void the_change_handling_keeps_what_the_list_and_the_file_allow_data() {
        QTest::addColumn<bool>("file_writable");
        QTest::addColumn<bool>("ipv4_failed");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("last_ip");
        QTest::addColumn<QString>("previous_ip6");
        QTest::newRow("handed on") << true << false << "" << "A B C D E" << "192.0.2.7" << "2001:db8::2";
        // Both addresses stay at the previous ones, so the change is still seen as one the next
        // time.
        QTest::newRow("the file cannot be written") << false << false << "" << "" << "198.51.100.3" << "2001:db8::1";
        QTest::newRow("stopped") << true << false << "D" << "A B C D" << "198.51.100.3" << "2001:db8::1";
        // The file could not be written here either, but none is needed, so the entries are called
        // and the new IPv6 address is kept.
        QTest::newRow("IPv4 failed, no file needed") << false << true << "" << "A B C D E" << "127.0.0.1" << "2001:db8::2";
        QTest::newRow("IPv4 failed, stopped") << false << true << "D" << "A B C D" << "127.0.0.1" << "2001:db8::1";
    }
    void the_change_handling_keeps_what_the_list_and_the_file_allow() {
        QFETCH(bool, file_writable);
        QFETCH(bool, ipv4_failed);
        QFETCH(QString, failing);
        QFETCH(QString, calls);
        QTemporaryDir dir;
        ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
        AppContext ctx{dir.path(), clock};
        // Without this, C, D and E would not be reached and the rows with D failing could not stop
        // anything.
        ctx.settings.auto_reload = 1;
        ctx.settings.file_output = 1;
        // The folder is not created by the test, so there is no place to write the file.
        ctx.settings.output_file = file_writable ? QStringLiteral("ip.txt") : QStringLiteral("no-such-folder/ip.txt");
        ctx.state.last_ip = ipv4_failed ? kFailureMarker : QStringLiteral("198.51.100.3");
        ctx.extended.ipv6.enabled = true;
        ctx.ipv6.recorded = true;
        ctx.ipv6.previous = QStringLiteral("2001:db8::1");
        ctx.ipv6.current = QStringLiteral("2001:db8::2");
        ctx.ipv6.last_good_ip = QStringLiteral("192.0.2.7");
        TestPlatform platform;
        StandInList s(kProgramLike, failing);
        QStringList log;
        // The handler works on the same context and list that are checked below. Only the log
        // callback is given, and it writes into a local list declared before the handler.
        ChangeHandler handler(ctx, platform, s.list, {[&log](const QString& message) { log.append(message); }, {}, {}});

        // Built from the context before the handler runs, because handling the change may
        // overwrite the previous addresses it is compared with. The lambda is called at once, so
        // the two steps of the IPv4 case still give a constant.
        const AddressChange change =
            ipv4_failed ? ipv6_change_while_failing(ctx, QStringLiteral("UGTOP"), ctx.now())
                        : [&] {
                              AddressChange c = acquired_change(ctx, QStringLiteral("192.0.2.7"), QStringLiteral("UGTOP"), ctx.now());
                              add_ipv6_side(c, ctx);
                              return c;
                          }();
        handler.handle_change(change);
        QCOMPARE(s.calls.join(u' '), calls);
        // QTEST fetches the expected value from the named column itself, so these two columns have
        // no QFETCH above.
        QTEST(ctx.state.last_ip, "last_ip");
        QTEST(ctx.ipv6.previous, "previous_ip6");
        // The message is expected only where a file was needed and could not be written. The rows
        // with IPv4 failed have an unwritable file too, but must not log it.
        QCOMPARE(log.contains(QStringLiteral("ファイルを出力に失敗しました...")), !file_writable && !ipv4_failed);
    }
};

QTEST_MAIN(TestReceiverList)
#include "test_receiver_list.moc"
