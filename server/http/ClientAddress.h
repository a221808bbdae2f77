#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the server's limits count as one client: an IPv4 address, or the /64 an IPv6 address is in, which one
// subscriber usually holds whole. An IPv4 address mapped into IPv6 counts as the IPv4 address.
std::string clientOf(const boost::asio::ip::address& address);

// The peers whose X-Forwarded-For names the client: reverse proxies, each an address or a network.
class TrustedProxies {
public:
    // "ADDRESS" or "ADDRESS/PREFIX"; throws std::invalid_argument, saying why.
    void add(std::string_view network);
    bool empty() const { return networks_.empty(); }
    bool contains(const boost::asio::ip::address& address) const;

    // The client a request from `peer` comes from: the peer itself, unless it is a trusted proxy, when it is the
    // rightmost address of `forwardedFor` that is not itself a trusted proxy (a list the proxies each added to,
    // the rightmost last). An entry that is no address ends the search at the proxy that wrote it.
    boost::asio::ip::address clientAddress(const boost::asio::ip::address& peer, std::string_view forwardedFor) const;

private:
    struct Network {
        boost::asio::ip::address_v6 address; // IPv4 as mapped into IPv6
        unsigned prefix;                     // of the 128 bits
    };
    std::vector<Network> networks_;
};
