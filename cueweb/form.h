// What cueweb reads out of a request itself (the HTTP library gives the
// request line, the headers and the body): form fields, the session cookie,
// numbers. Every reader refuses what it does not fully understand, so a
// request with a malformed part is answered 400 and goes no further.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cueweb {

// A form body or query (application/x-www-form-urlencoded): name=value
// pairs joined by '&'; '+' is a space and %XX a byte. nullopt when a pair
// has no '=', an escape is not two hex digits, a name repeats or is empty,
// or there are more than `maxFields` pairs. An empty text is an empty form.
using Form = std::map<std::string, std::string, std::less<>>;
std::optional<Form> ParseForm(std::string_view text, size_t maxFields = 8);

// %XX decoding (and '+' as a space when `plusIsSpace`); nullopt on a bad escape.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"). nullopt
// when it is not there, or when the header holds the name twice (two values
// for one cookie cannot both be believed). Other cookies of the host, well
// formed or not, are passed over.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// A whole number from `min` to `max` in decimal digits only (no sign, no
// blanks, at most 9 digits); nullopt otherwise.
std::optional<int> ParseNumber(std::string_view text, int min, int max);

// True when `text` is well-formed UTF-8 without NUL bytes.
bool IsCleanUtf8(std::string_view text);

}  // namespace cueweb
