#pragma once

#include <boost/beast/http/message.hpp>

// Whether the server can tell where the request's body ends: no Transfer-Encoding, or chunked alone in
// HTTP/1.1 (the parser refuses a Content-Length beside it). Any other coding, chunked twice or not last, or
// chunked in HTTP/1.0 leaves the end in doubt, so that what follows could be taken for a request of its own
// (RFC 9112, 6.1 and 6.3).
bool hasReadableFraming(const boost::beast::http::request_header<>& header);
