#pragma once

#include <curl/curl.h>

#include <optional>

// libcurl's functions, taken from the library when the first exchange needs them. Linked in, libcurl and the
// TLS, Kerberos and LDAP libraries it depends on would be loaded and initialised on every start of the
// program (bench/run's start-up rows), while most runs send once or never.
// One list names the functions the program uses; the table and its loading are made from it.
#define KUNDREGISTRERING_CURL_FUNCTIONS(X)                                                                             \
    X(global_init)                                                                                                     \
    X(easy_init)                                                                                                       \
    X(easy_cleanup)                                                                                                    \
    X(easy_setopt)                                                                                                     \
    X(easy_getinfo)                                                                                                    \
    X(easy_header)                                                                                                     \
    X(easy_strerror)                                                                                                   \
    X(slist_append)                                                                                                    \
    X(slist_free_all)                                                                                                  \
    X(multi_init)                                                                                                      \
    X(multi_setopt)                                                                                                    \
    X(multi_cleanup)                                                                                                   \
    X(multi_add_handle)                                                                                                \
    X(multi_remove_handle)                                                                                             \
    X(multi_socket_action)                                                                                             \
    X(multi_info_read)                                                                                                 \
    X(multi_strerror)

struct CurlLibrary {
#define KUNDREGISTRERING_CURL_MEMBER(name) decltype(&::curl_##name) name;
    KUNDREGISTRERING_CURL_FUNCTIONS(KUNDREGISTRERING_CURL_MEMBER)
#undef KUNDREGISTRERING_CURL_MEMBER
};

// The run-time name of libcurl 7 and 8, the one the program is built against.
inline constexpr const char* CurlSoname = "libcurl.so.4";

// Loads the library of that name and takes every function of the list; nothing when it cannot be loaded or
// lacks one. A library that loads stays loaded.
std::optional<CurlLibrary> loadCurlLibrary(const char* soname);

// libcurl, loaded on the first call and kept; nullptr when it cannot be loaded.
const CurlLibrary* curlLibrary();
