#pragma once

#include "server/store/RegistrationStore.h"

#include <chrono>
#include <string>

// How the store keeps a time, when a registration arrived or was delivered: UTC, "YYYY-MM-DD HH:MM:SS", which
// sorts as the times do and which every listing shows.
std::string storedTime(std::chrono::sys_seconds time);
std::string storedTime(StoreTime millisecondsSinceEpoch);
std::string storedTimeNow();
