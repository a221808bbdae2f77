#include "server/http/RequestTarget.h"

#include "registration/Ascii.h"

namespace {

// "http://" or "https://", in any case, and the authority after it up to the path.
std::size_t authorityEnd(std::string_view target)
{
    for (const std::string_view scheme : {"http://", "https://"})
        if (asciiLowerCase(target.substr(0, scheme.size())) == scheme)
            return target.find('/', scheme.size());
    return 0;
}

} // namespace

std::string_view pathOf(std::string_view target)
{
    const std::string_view path = target.substr(0, target.find('?'));
    const std::size_t start = authorityEnd(path);
    return start == std::string_view::npos ? "/" : path.substr(start);
}
