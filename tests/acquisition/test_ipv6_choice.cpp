#include <QHostAddress>
#include <QTest>

#include "acquisition/ipv6_choice.h"
#include "acquisition/netlink_ipv6.h"

#include <link.h>

#include <algorithm>

using namespace ipv6_choice;

namespace {

// The defaults describe a stable address that is preferred for ever, so a row names only what
// differs. The text is not checked: one that is no IPv6 address would go into the table unnoticed.
InterfaceAddress address(int link, const char* text, std::uint32_t flags = 0, std::uint32_t preferred = kForever) {
    InterfaceAddress a;
    a.link_index = link;
    const Q_IPV6ADDR bytes = QHostAddress(QString::fromLatin1(text)).toIPv6Address();
    std::copy(std::begin(bytes.c), std::end(bytes.c), a.bytes.begin());
    a.flags = flags;
    a.preferred_lifetime = preferred;
    return a;
}

// lo (1), eth0 (2), wan0 (3), down0 (4, down)
Table links() {
    Table table;
    table.links = {{1, QStringLiteral("lo"), true, true},
                   {2, QStringLiteral("eth0"), true, false},
                   {3, QStringLiteral("wan0"), true, false},
                   {4, QStringLiteral("down0"), false, false}};
    return table;
}

// Static thread-local storage of the test program itself (the program's code is linked into
// it): every thread of a process gets a copy of it, used or not.
std::size_t own_static_tls_bytes() {
    std::size_t bytes = 0;
    // The walk goes on while the callback returns 0 and stops at 1. The main program is the object
    // with an empty name, so libraries are passed over and the walk ends after it. The lambda must
    // not capture, as a C function pointer is needed; the sum travels through the last argument.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* total) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') return 0;  // a library
            // The size in memory counts zero-initialised thread-local data too, which takes no
            // room in the file; a zeroed buffer would be missed by the file size.
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_TLS) *static_cast<std::size_t*>(total) += info->dlpi_phdr[i].p_memsz;
            return 1;
        },
        &bytes);
    return bytes;
}

}  // namespace

// Has to stand at global scope and before the first use of Table as a test column.
Q_DECLARE_METATYPE(ipv6_choice::Table)

class TestIpv6Choice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Addresses as rtnetlink reports them, with the kernel's flags and lifetimes.
    void choose_data() {
        QTest::addColumn<Table>("table");
        QTest::addColumn<QString>("chosen");  // "address (interface)", empty: none

        Table t = links();
        t.default_route_link = 3;
        t.addresses = {address(2, "2001:db8:2::1"), address(3, "2001:db8:3::aaaa", kTemporary),
                       address(3, "2001:db8:3::1")};
        QTest::newRow("stable over temporary, on the default route's link") << t << "2001:db8:3::1 (wan0)";

        // Starting from links() again drops the route and addresses of the row before, which
        // already holds its own copy.
        t = links();
        t.default_route_link = 3;
        t.addresses = {address(2, "2001:db8:2::1"), address(3, "2001:db8:3::aaaa", kTemporary)};
        QTest::newRow("a temporary one on the default route's link beats another link") << t << "2001:db8:3::aaaa (wan0)";

        t = links();
        // wan0's address is listed first and eth0 still wins: the order of the links decides, not
        // that of the addresses.
        t.addresses = {address(3, "2001:db8:3::1"), address(2, "2001:db8:2::aaaa", kTemporary),
                       address(2, "2001:db8:2::1")};
        QTest::newRow("no default route: the first link that has one") << t << "2001:db8:2::1 (eth0)";

        t = links();
        t.default_route_link = 3;
        // Each of the six wan0 addresses fails for a reason of its own: link-local, unique local,
        // deprecated, preferred lifetime 0 without the flag, tentative, and failed duplicate
        // detection. That leaves eth0.
        t.addresses = {address(3, "fe80::1"), address(3, "fd00::1"), address(3, "2001:db8:3::1", kDeprecated),
                       address(3, "2001:db8:3::2", 0, 0), address(3, "2001:db8:3::3", kTentative),
                       address(3, "2001:db8:3::4", kDadFailed), address(2, "2001:db8:2::1")};
        QTest::newRow("nothing usable on the default route's link") << t << "2001:db8:2::1 (eth0)";

        t = links();
        // Links 1 and 4 are ruled out as loopback and down, and index 9 is not in links(). On the
        // usable link 2 the addresses themselves are at fault, ::1 and a multicast one.
        t.addresses = {address(1, "2001:db8:1::1"), address(4, "2001:db8:4::1"), address(2, "::1"),
                       address(2, "ff02::1"), address(9, "2001:db8:9::1")};
        QTest::newRow("loopback, down and unknown links, non-unicast") << t << "";

        t = links();
        // The second has the longer lifetime, 7200 against 3600, and still loses: lifetimes are
        // not ranked.
        t.addresses = {address(2, "2001:db8:2::1", kTemporary, 3600), address(2, "2001:db8:2::2", kTemporary, 7200)};
        QTest::newRow("temporary ones only: the kernel's first") << t << "2001:db8:2::1 (eth0)";

        t = links();
        t.addresses = {address(2, "2001:db8:2::5", 0, 600)};
        QTest::newRow("a finite preferred lifetime is still preferred") << t << "2001:db8:2::5 (eth0)";

        t = links();
        // An unrelated bit must not make an address unusable, so flags have to be tested one by
        // one and not against zero.
        t.addresses = {address(2, "2001:db8:2::5", 0x100 /* the 32-bit flags' mngtmpaddr */)};
        QTest::newRow("flags beyond the header's eight bits") << t << "2001:db8:2::5 (eth0)";

        QTest::newRow("nothing at all") << Table{} << "";
    }
    void choose() {
        QFETCH(Table, table);
        QFETCH(QString, chosen);
        const std::optional<Chosen> result = ipv6_choice::choose(table);
        // No choice becomes a null string, which compares equal to the empty text in the table.
        QCOMPARE(result ? QStringLiteral("%1 (%2)").arg(result->address, result->interface) : QString(), chosen);
    }

    // The links the choice needs read, in its order: the default route's first, then by their
    // first candidate address; links with none are not asked about.
    void candidate_links_in_the_order_of_the_choice() {
        Table t = links();
        t.addresses = {address(2, "fe80::2"), address(1, "2001:db8:1::1"), address(3, "2001:db8:3::1", kTentative),
                       address(4, "2001:db8:4::1"), address(2, "2001:db8:2::1"), address(1, "2001:db8:1::2")};
        QCOMPARE(candidate_links(t), (QList<int>{1, 4, 2}));
        t.default_route_link = 2;
        QCOMPARE(candidate_links(t), (QList<int>{2, 1, 4}));
        t.default_route_link = 3;  // nothing it could give
        QCOMPARE(candidate_links(t), (QList<int>{1, 4, 2}));
    }

    // The time limit is on the kernel's answer, not on this thread's share of the processor: a
    // reading whose limit has passed before it began (a busy machine) still takes what the
    // kernel answers at once.
    void a_reading_past_its_limit_takes_what_the_kernel_has_answered() {
        QString error;
        const std::optional<Table> table = netlink_ipv6::read_table(&error, 0);
        QVERIFY2(table.has_value(), qPrintable(error));
    }

    // The reading's buffer lives for one reading, not in every thread of the program.
    void the_kernel_table_is_read_without_a_buffer_in_each_thread() {
        QString error;
        const std::optional<Table> table = netlink_ipv6::read_table(&error, 1000);
        QVERIFY2(table.has_value(), qPrintable(error));
        // Only links that hold a candidate address are read.
        const QList<int> candidates = candidate_links(*table);
        for (const Link& link : table->links) QVERIFY(candidates.contains(link.index));
        QVERIFY2(own_static_tls_bytes() < 1024, qPrintable(QString::number(own_static_tls_bytes())));
    }
};

QTEST_MAIN(TestIpv6Choice)
#include "test_ipv6_choice.moc"
