/*
 * Opens libcurl at run time with dlopen and fills a CurlLibrary with its functions, looked up one
 * by one with dlsym. The lookups stop at the first missing symbol, and then the whole load counts
 * as failed. The function-local static loads at most once, and C++ makes its initialisation
 * thread-safe. Every later call gets the kept result, a failure included.
 */
#include "registration/CurlLibrary.h"

#include <dlfcn.h>

#include <optional>

namespace {

// The run-time name of libcurl 7 and 8, the one the program is built against.
constexpr const char* CurlSoname = "libcurl.so.4";

template <typename Function>
bool take(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::optional<CurlLibrary> load()
{
    // RTLD_NOW resolves libcurl's own symbols at load, so a broken install fails here rather than
    // at a later call; RTLD_LOCAL keeps them out of global symbol lookup.
    void* library = ::dlopen(CurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return std::nullopt;
    CurlLibrary curl{};
    const bool complete =
        take(library, "curl_global_init", curl.global_init) && take(library, "curl_easy_init", curl.easy_init) &&
        take(library, "curl_easy_cleanup", curl.easy_cleanup) &&
        take(library, "curl_easy_setopt", curl.easy_setopt) &&
        take(library, "curl_easy_getinfo", curl.easy_getinfo) &&
        take(library, "curl_easy_strerror", curl.easy_strerror) &&
        take(library, "curl_slist_append", curl.slist_append) &&
        take(library, "curl_slist_free_all", curl.slist_free_all) &&
        take(library, "curl_multi_init", curl.multi_init) &&
        take(library, "curl_multi_setopt", curl.multi_setopt) &&
        take(library, "curl_multi_cleanup", curl.multi_cleanup) &&
        take(library, "curl_multi_add_handle", curl.multi_add_handle) &&
        take(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
        take(library, "curl_multi_socket_action", curl.multi_socket_action) &&
        take(library, "curl_multi_info_read", curl.multi_info_read);
    if (!complete)
        return std::nullopt;
    return curl;
}

} // namespace

const CurlLibrary* curlLibrary()
{
    static const std::optional<CurlLibrary> loaded = load();
    return loaded ? &*loaded : nullptr;
}
