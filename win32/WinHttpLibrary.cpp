/*
 * Loads winhttp.dll from the system folder once and fills a table with its functions, each found
 * under its listed name prefixed with WinHttp. A single missing function frees the library and
 * leaves no table.
 */
#include "win32/WinHttpLibrary.h"

#include "registration/HttpExchange.h"

#include <optional>

namespace {

std::optional<WinHttpLibrary> loadWinHttp()
{
    const HMODULE library = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr)
        return std::nullopt;
    WinHttpLibrary winHttp{};
    bool complete = true;
#define KUNDREGISTRERING_WINHTTP_TAKE(name)                                                                            \
    winHttp.name = reinterpret_cast<decltype(winHttp.name)>(                                                           \
        reinterpret_cast<void (*)()>(GetProcAddress(library, "WinHttp" #name)));                                       \
    complete = complete && winHttp.name != nullptr;
    KUNDREGISTRERING_WINHTTP_FUNCTIONS(KUNDREGISTRERING_WINHTTP_TAKE)
#undef KUNDREGISTRERING_WINHTTP_TAKE
    if (!complete) {
        FreeLibrary(library);
        return std::nullopt;
    }
    return winHttp;
}

} // namespace

const WinHttpLibrary& winHttp()
{
    // The static is initialised once, even across threads; a failed load is kept as well, so every
    // later call throws without trying again.
    static const std::optional<WinHttpLibrary> loaded = loadWinHttp();
    if (!loaded)
        throw HttpFailure("WinHTTP could not be loaded");
    return *loaded;
}
