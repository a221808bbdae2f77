/*
 * Keeps, under one mutex, a record per client key: its open connections in opening order and a
 * token bucket for registrations. Clients holding no connection sit in unheld_, most recently seen
 * first, and only they are forgotten when the table is full. Clients holding connections sit in
 * byConnections_ ordered by count, so the busiest is at its end when descriptors run short.
 * owners_ maps each open connection back to its key and order, so close needs only the connection.
 */
#include "server/http/ClientTable.h"

#include <cmath>

// With 1024 descriptors and 64 spare, connections may take 960; a spare of 0, or one that is not
// less than the descriptors, gives capacity 0, and no room is ever made.
ClientTable::ClientTable(const ClientLimits& limits, std::size_t descriptors)
    : limits_(limits), capacity_(limits.spareDescriptors == 0 || limits.spareDescriptors >= descriptors
                                     ? 0
                                     : descriptors - limits.spareDescriptors)
{
}

ClientTable::Client& ClientTable::find(const std::string& key)
{
    const auto found = clients_.find(key);
    if (found != clients_.end()) {
        // splice moves the key to the front without invalidating the stored iterator.
        if (found->second.unheld)
            unheld_.splice(unheld_.begin(), unheld_, *found->second.unheld);
        return found->second;
    }
    // A mostClients of 0 counts as 1; when every client holds connections, forgetOldest removes
    // nothing and the table grows past the most.
    if (clients_.size() >= std::max<std::size_t>(limits_.mostClients, 1))
        forgetOldest();
    Client& client = clients_[key];
    // A new client starts with a full bucket.
    client.tokens = double(limits_.registrationBurst);
    client.filled = Clock::now();
    unheld_.push_front(key);
    client.unheld = unheld_.begin();
    return client;
}

// Clients that hold connections are never forgotten; there are no more of them than descriptors.
void ClientTable::forgetOldest()
{
    if (unheld_.empty())
        return;
    clients_.erase(unheld_.back());
    unheld_.pop_back();
}

void ClientTable::held(const std::string& key, Client& client)
{
    if (client.unheld) {
        unheld_.erase(*client.unheld);
        client.unheld.reset();
    }
    // held and unheld find the old entry by the count before the change, so they must run right
    // after the connection map grows or shrinks by one; on a first connection the erase of count 0
    // finds nothing.
    byConnections_.erase({client.connections.size() - 1, key});
    byConnections_.insert({client.connections.size(), key});
}

void ClientTable::unheld(const std::string& key, Client& client)
{
    byConnections_.erase({client.connections.size() + 1, key});
    if (!client.connections.empty())
        return void(byConnections_.insert({client.connections.size(), key}));
    // With no connection left, the client rejoins the front of unheld_ and may be forgotten again.
    unheld_.push_front(key);
    client.unheld = unheld_.begin();
}

// The longest-held connection of the client holding the most goes, if that client holds at least two more
// than the newcomer's; "" when the newcomer's client is itself among the busiest.
std::string ClientTable::makeRoomFor(const std::string& key)
{
    if (byConnections_.empty())
        return "";
    const auto [most, busiest] = *byConnections_.rbegin();
    const auto own = clients_.find(key);
    const std::size_t holds = own == clients_.end() ? 0 : own->second.connections.size();
    // A newcomer holding 3 evicts from a busiest client holding 5 but not from one holding 4; a
    // proxy's newcomer counts as holding 0.
    if (most < holds + 2)
        return "";
    const std::string evicted = busiest;
    Client& client = clients_.at(evicted);
    // The lowest order in the map is the earliest opened connection.
    HeldConnection* const oldest = client.connections.begin()->second;
    client.connections.erase(client.connections.begin());
    // Every record of the connection is dropped before evict is called, as HeldConnection expects,
    // and the call is made with the mutex held.
    owners_.erase(oldest);
    unheld(evicted, client);
    oldest->evict();
    return evicted;
}

ClientTable::Opened ClientTable::open(const std::string& key, bool limited, HeldConnection& connection)
{
    const std::lock_guard lock(mutex_);
    Opened opened{Admission::Admitted, ""};
    if (limited) {
        // find creates the record, so a refused client is still remembered and counts as recently
        // seen.
        const Client& client = find(key);
        if (limits_.connectionsPerClient != 0 && client.connections.size() >= limits_.connectionsPerClient)
            return {Admission::OverClientLimit, ""};
    }
    // Proxies' connections count toward capacity as well; one eviction frees exactly the slot the
    // newcomer takes.
    if (capacity_ != 0 && owners_.size() >= capacity_) {
        opened.evicted = makeRoomFor(limited ? key : "");
        if (opened.evicted.empty())
            return {Admission::NoDescriptors, ""};
    }
    const std::uint64_t order = opened_++;
    owners_[&connection] = {limited ? key : "", order};
    if (limited) {
        Client& client = find(key);
        client.connections[order] = &connection;
        held(key, client);
    }
    return opened;
}

void ClientTable::close(HeldConnection& connection)
{
    const std::lock_guard lock(mutex_);
    const auto owner = owners_.find(&connection);
    // A connection that was evicted, or never admitted, is unknown here, so closing it changes
    // nothing.
    if (owner == owners_.end())
        return;
    const auto [key, order] = owner->second;
    owners_.erase(owner);
    if (key.empty())
        return;
    Client& client = clients_.at(key);
    client.connections.erase(order);
    unheld(key, client);
}

std::optional<int> ClientTable::takeRegistration(const std::string& key)
{
    // A rate of 0 or less means no limit, and the lock is not taken.
    if (limits_.registrationsPerMinute <= 0)
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    Client& client = find(key);
    const auto now = Clock::now();
    const double perSecond = limits_.registrationsPerMinute / 60;
    const double elapsed = std::chrono::duration<double>(now - client.filled).count();
    // At 10 per minute the bucket refills by 1/6 a second, so 30 s adds 5 tokens, capped at the
    // burst (at least 1).
    client.tokens =
        std::min(double(std::max<std::size_t>(limits_.registrationBurst, 1)), client.tokens + elapsed * perSecond);
    client.filled = now;
    if (client.tokens >= 1) {
        client.tokens -= 1;
        return std::nullopt;
    }
    // With 0.4 tokens at 1/6 a second, the wait is 0.6 × 6 = 3.6, rounded up to 4 s; it is never
    // less than 1.
    return std::max(1, int(std::ceil((1 - client.tokens) / perSecond)));
}

std::size_t ClientTable::clients() const
{
    const std::lock_guard lock(mutex_);
    return clients_.size();
}

std::size_t ClientTable::openConnections() const
{
    const std::lock_guard lock(mutex_);
    return owners_.size();
}
