/*
 * Loads libcurl at run time with dlopen and fills a CurlLibrary with each listed function through
 * dlsym. If any function is absent, the load fails as a whole. curlLibrary keeps the result in a
 * function-local static, so loading is tried only once.
 */
#include "qt/CurlLibrary.h"

#include <dlfcn.h>

std::optional<CurlLibrary> loadCurlLibrary(const char* soname)
{
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return std::nullopt;
    CurlLibrary curl{};
    bool complete = true;
#define KUNDREGISTRERING_CURL_TAKE(name)                                                                               \
    curl.name = reinterpret_cast<decltype(curl.name)>(::dlsym(library, "curl_" #name));                                \
    complete = complete && curl.name != nullptr;
    KUNDREGISTRERING_CURL_FUNCTIONS(KUNDREGISTRERING_CURL_TAKE)
#undef KUNDREGISTRERING_CURL_TAKE
    if (!complete) {
        ::dlclose(library);
        return std::nullopt;
    }
    return curl;
}

const CurlLibrary* curlLibrary()
{
    static const std::optional<CurlLibrary> loaded = loadCurlLibrary(CurlSoname);
    return loaded ? &*loaded : nullptr;
}
