/*
 * Decides from the Transfer-Encoding header lines alone whether the body's end can be found.
 */
#include "server/http/RequestFraming.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

namespace http = boost::beast::http;

bool hasReadableFraming(const http::request_header<>& header)
{
    const auto [first, last] = header.equal_range(http::field::transfer_encoding);
    if (first == last)
        return true;
    // Exactly one header line whose whole value is "chunked"; a list such as "gzip, chunked" fails
    // the comparison.
    return header.version() >= 11 && std::next(first) == last && boost::beast::iequals(first->value(), "chunked");
}
