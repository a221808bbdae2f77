#pragma once

#include "server/http/ClientLimits.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

// A connection as the table of clients holds it: one that can be closed to make room for another client's.
class HeldConnection {
public:
    virtual ~HeldConnection() = default;
    // Closes the connection soon, from any thread; it has already left the table.
    virtual void evict() = 0;
};

// Each client's open connections and registration bucket, within a fixed most of clients: the least recently
// seen that holds no connection is forgotten first. Safe to use from any thread.
class ClientTable {
public:
    // `descriptors`: the process's limit of open files, of which the connections may take all but the spare.
    ClientTable(const ClientLimits& limits, std::size_t descriptors);

    enum class Admission { Admitted, OverClientLimit, NoDescriptors };
    struct Opened {
        Admission admission;
        std::string evicted; // the client whose connection was closed to make room, "" for none
    };
    // A newly accepted connection of `client`; a trusted proxy's (`limited` false) counts only for descriptors.
    Opened open(const std::string& client, bool limited, HeldConnection& connection);
    void close(HeldConnection& connection);

    // Takes one registration from `client`'s bucket: nullopt when it may register, otherwise the seconds until it may.
    std::optional<int> takeRegistration(const std::string& client);

    std::size_t clients() const;
    std::size_t openConnections() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        std::map<std::uint64_t, HeldConnection*> connections; // by when they opened
        double tokens = 0;
        Clock::time_point filled;
        std::optional<std::list<std::string>::iterator> unheld; // its place among those holding no connection
    };

    Client& find(const std::string& key);
    void held(const std::string& key, Client& client);
    void unheld(const std::string& key, Client& client);
    void forgetOldest();
    std::string makeRoomFor(const std::string& key);

    const ClientLimits& limits_;
    const std::size_t capacity_; // 0: no room is made
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Client> clients_;
    std::list<std::string> unheld_; // most recently seen first
    std::set<std::pair<std::size_t, std::string>> byConnections_;
    std::unordered_map<HeldConnection*, std::pair<std::string, std::uint64_t>> owners_; // "" for a proxy's
    std::uint64_t opened_ = 0;
};
