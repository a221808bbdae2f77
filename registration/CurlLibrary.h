#pragma once

#include <curl/curl.h>

// libcurl's functions, taken from the library when the first exchange needs them. Linked in, libcurl and the
// TLS, Kerberos and LDAP libraries it depends on would be loaded and initialised on every start of the
// program, which costs about as much as the bare window itself, while most runs send once or never.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
};

// Loads libcurl on the first call and keeps it; nullptr when it cannot be loaded.
const CurlLibrary* curlLibrary();
