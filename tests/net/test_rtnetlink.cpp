/*
 * Checks how rtnetlink::read_route turns a single route message into a Route, using messages built
 * in memory, so no netlink socket is opened. RouteMessage lays out the header, the rtmsg and then
 * each attribute in call order, and the tests pass its head() to the reader. One test covers
 * complete messages and which attribute decides the table and the link. The other damages a
 * message in one place at a time and expects either no route or a route without the damaged value.
 */
#include <QtTest>

#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "net/rtnetlink.h"

namespace {

// A route message as the kernel sends it: the header, rtmsg, then the attributes given.
class RouteMessage {
public:
    RouteMessage(unsigned char family, unsigned char destination_length, unsigned char type, unsigned char table) {
        // The resize zero-fills, so header and rtmsg fields not set below are 0. With a 16-byte
        // header and a 12-byte rtmsg the message starts at 28 bytes.
        bytes_.resize(NLMSG_LENGTH(sizeof(rtmsg)));
        auto* info = static_cast<rtmsg*>(NLMSG_DATA(head()));
        info->rtm_family = family;
        info->rtm_dst_len = destination_length;
        info->rtm_type = type;
        info->rtm_table = table;
        head()->nlmsg_type = RTM_NEWROUTE;
        close();
    }
    template <typename Value>
    RouteMessage& with(unsigned short type, const Value& value) {
        // The argument's own type sets the payload size: an int gives 4 bytes, a std::uint16_t
        // only 2.
        return with_bytes(type, &value, sizeof value);
    }
    RouteMessage& with_bytes(unsigned short type, const void* value, std::size_t length) {
        const std::size_t at = NLMSG_ALIGN(bytes_.size());
        // Growing may move the buffer, so the attribute's pointer is taken only afterwards, and
        // one from an earlier head() must not be kept. RTA_SPACE includes the padding: a 2-byte
        // value has rta_len 6 but takes up 8 bytes, which keeps the next attribute aligned.
        bytes_.resize(at + RTA_SPACE(length));
        auto* attribute = reinterpret_cast<rtattr*>(bytes_.data() + at);
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
        std::memcpy(RTA_DATA(attribute), value, length);
        close();
        return *this;
    }
    RouteMessage& of_type(std::uint16_t type) {
        head()->nlmsg_type = type;
        return *this;
    }
    // Changes only the stated length; the bytes stay in the buffer. It has to come last, since a
    // later with() sets the length back to the full size.
    RouteMessage& cut_to(std::uint32_t length) {
        head()->nlmsg_len = length;
        return *this;
    }
    nlmsghdr* head() { return reinterpret_cast<nlmsghdr*>(bytes_.data()); }

private:
    void close() { head()->nlmsg_len = static_cast<std::uint32_t>(bytes_.size()); }

    // The heap's alignment suits nlmsghdr.
    std::vector<char> bytes_;
};

rtnexthop first_hop(int link) {
    rtnexthop hop{};
    // The hop's length covers just the struct, so it carries no nested attributes.
    hop.rtnh_len = sizeof hop;
    hop.rtnh_ifindex = link;
    return hop;
}

}  // namespace

class TestRtnetlink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_route_message_is_read() {
        RouteMessage plain(AF_INET6, 0, RTN_UNICAST, RT_TABLE_MAIN);
        plain.with(RTA_OIF, 3).with(RTA_PRIORITY, std::uint32_t{1024});
        std::optional<rtnetlink::Route> route = rtnetlink::read_route(plain.head());
        QVERIFY(route.has_value());
        QCOMPARE(route->family, static_cast<unsigned char>(AF_INET6));
        QCOMPARE(route->destination_length, static_cast<unsigned char>(0));
        QCOMPARE(route->type, static_cast<unsigned char>(RTN_UNICAST));
        QCOMPARE(route->table, std::uint32_t{RT_TABLE_MAIN});
        QCOMPARE(route->link, 3);
        QCOMPARE(route->priority, std::uint32_t{1024});

        // A table beyond 255 is named by its attribute alone.
        RouteMessage own_table(AF_INET, 0, RTN_UNICAST, RT_TABLE_UNSPEC);
        own_table.with(RTA_TABLE, std::uint32_t{51820}).with(RTA_OIF, 4);
        route = rtnetlink::read_route(own_table.head());
        QVERIFY(route.has_value());
        QCOMPARE(route->table, std::uint32_t{51820});

        // Several next hops and no interface of the route's own: the first hop's.
        RouteMessage several(AF_INET6, 0, RTN_UNICAST, RT_TABLE_MAIN);
        several.with(RTA_MULTIPATH, first_hop(5));
        route = rtnetlink::read_route(several.head());
        QVERIFY(route.has_value());
        QCOMPARE(route->link, 5);
        // The route's own interface wins, wherever the next hops stand.
        RouteMessage both(AF_INET6, 0, RTN_UNICAST, RT_TABLE_MAIN);
        both.with(RTA_MULTIPATH, first_hop(5)).with(RTA_OIF, 6);
        QCOMPARE(rtnetlink::read_route(both.head())->link, 6);
    }

    void what_is_not_a_whole_route_is_not_read() {
        RouteMessage link(AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN);
        // The rest is still a well-formed route, so the type alone must get it rejected.
        link.of_type(RTM_NEWLINK);
        QVERIFY(!rtnetlink::read_route(link.head()).has_value());

        RouteMessage short_header(AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN);
        // 27 bytes, one short of the header and rtmsg together.
        short_header.cut_to(NLMSG_LENGTH(sizeof(rtmsg)) - 1);
        QVERIFY(!rtnetlink::read_route(short_header.head()).has_value());

        // An attribute too short for its value is passed over.
        const std::uint16_t half = 3;
        RouteMessage short_link(AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN);
        short_link.with(RTA_OIF, half).with(RTA_PRIORITY, std::uint32_t{7});
        const std::optional<rtnetlink::Route> route = rtnetlink::read_route(short_link.head());
        QVERIFY(route.has_value());
        QCOMPARE(route->link, 0);
        QCOMPARE(route->priority, std::uint32_t{7});

        // An attribute that claims more than the message holds ends the walk.
        RouteMessage cut(AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN);
        cut.with(RTA_OIF, 8);
        // The message is 28 + 8 = 36 bytes and now states 34, leaving 6 for an attribute that
        // claims 8. The route is still read, with its link at 0.
        cut.cut_to(cut.head()->nlmsg_len - 2);
        QCOMPARE(rtnetlink::read_route(cut.head())->link, 0);
    }
};

QTEST_GUILESS_MAIN(TestRtnetlink)
#include "test_rtnetlink.moc"
