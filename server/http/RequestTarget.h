#pragma once

#include <string_view>

// The path of a request's target, without its query: "/Morkel.asp" of "/Morkel.asp?x" and also of the absolute
// form "http://host:8080/Morkel.asp?x", which a server must take as well (RFC 9112, 3.2.2).
std::string_view pathOf(std::string_view target);
