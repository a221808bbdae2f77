#pragma once

#include "registration/HttpExchange.h"

#include <string>
#include <string_view>

// The server's reply as text: throws HttpFailure for a status outside 200-299 and for a reply in chunks (see
// HttpReply), else decodes the body by the
// charset of its Content-Type: UTF-8 when it says so, windows-1252 otherwise (also when it names none). Bytes that
// do not decode, and NUL bytes, become U+FFFD.
std::u16string replyText(const HttpReply& reply);

std::u16string decodeReply(std::string_view body, std::string_view contentType);

// The charset parameter of a Content-Type value, lower-case and unquoted; empty when there is none.
std::string charsetOf(std::string_view contentType);
