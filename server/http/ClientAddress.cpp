/*
 * Turns peer addresses into the key the limits count by, and decides from a list of trusted proxy
 * networks which address a request comes from. All network matching runs on the IPv6 form: IPv4
 * addresses and networks are mapped into IPv6 with their prefix raised by 96, so one bit-prefix
 * comparison serves both families. IPv4-mapped addresses from sockets or headers are first turned
 * back into IPv4.
 */
#include "server/http/ClientAddress.h"

#include <stdexcept>

namespace {

using boost::asio::ip::address;
using boost::asio::ip::address_v6;

address_v6 asV6(const address& a)
{
    return a.is_v4() ? boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4()) : a.to_v6();
}

address unmapped(const address& a)
{
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return a;
}

bool samePrefix(const address_v6& a, const address_v6& b, unsigned prefix)
{
    const auto x = a.to_bytes(), y = b.to_bytes();
    // Compares whole bytes first, then the leading bits of the last one; prefix 20 checks bytes 0
    // and 1 in full and byte 2 under mask 0xF0, and prefix 0 matches everything.
    for (unsigned bit = 0; bit < prefix; bit += 8) {
        const unsigned bits = std::min(8u, prefix - bit);
        const unsigned mask = (0xFFu << (8 - bits)) & 0xFFu;
        if ((x[bit / 8] & mask) != (y[bit / 8] & mask))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<address> addressOf(std::string_view text)
{
    text = trimmed(text);
    // "[::1]" loses its brackets; the size check keeps "[]" from turning into an empty text.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    boost::system::error_code ec;
    const address parsed = boost::asio::ip::make_address(std::string(text), ec);
    return ec ? std::nullopt : std::optional(unmapped(parsed));
}

} // namespace

std::string clientOf(const address& peer)
{
    const address a = unmapped(peer);
    if (a.is_v4())
        return a.to_string();
    auto bytes = a.to_v6().to_bytes();
    // The low 64 bits are cleared, so 2001:db8:1:2:3:4:5:6 gives "2001:db8:1:2::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return address_v6(bytes).to_string() + "/64";
}

void TrustedProxies::add(std::string_view network)
{
    const std::size_t slash = network.find('/');
    const auto parsed = addressOf(network.substr(0, slash));
    if (!parsed)
        throw std::invalid_argument("no address: \"" + std::string(network) + "\"");
    const unsigned most = parsed->is_v4() ? 32 : 128;
    unsigned prefix = most;
    if (slash != std::string_view::npos) {
        const std::string digits(network.substr(slash + 1));
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(digits) > most)
            throw std::invalid_argument("no prefix length of 0 to " + std::to_string(most) + ": \"" +
                                        std::string(network) + "\"");
        prefix = unsigned(std::stoul(digits));
    }
    // An IPv4 /24 is stored as /120 of its mapped form.
    networks_.push_back({asV6(*parsed), prefix + (parsed->is_v4() ? 96 : 0)});
}

bool TrustedProxies::contains(const address& a) const
{
    const address_v6 v6 = asV6(unmapped(a));
    for (const Network& network : networks_)
        if (samePrefix(v6, network.address, network.prefix))
            return true;
    return false;
}

address TrustedProxies::clientAddress(const address& peer, std::string_view forwardedFor) const
{
    address client = unmapped(peer);
    while (contains(client)) {
        const std::size_t comma = forwardedFor.rfind(',');
        const std::string_view last = comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
        const auto named = addressOf(last);
        // An empty or exhausted header also ends here, returning the last trusted hop reached.
        if (!named)
            return client;
        client = *named;
        forwardedFor = forwardedFor.substr(0, comma == std::string_view::npos ? 0 : comma);
    }
    return client;
}
