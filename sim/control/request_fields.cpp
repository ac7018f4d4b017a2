/*
 * Looks up one key in a JSON request, checks what it finds and returns it as a plain C++ value, or
 * throws a RequestError naming the key. The public readers start from one of two lookups: one
 * throws when the key is absent, the other returns null so that a fallback can step in. Integers
 * and millisecond spans then meet in a single range check, while strings and booleans are checked
 * in their own readers. Nothing is kept between calls.
 */
#include "sim/control/request_fields.h"

#include <cmath>

namespace sim {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kQuotedLimit = 40;

std::string field_name(std::string_view key) { return "\"" + std::string(key) + "\""; }

// Null means absent, and a request that is not an object counts as having no fields. A key whose
// value is JSON null is present, so it fails the type check later and does not get the fallback.
// The pointer leads into `request` and is good only as long as that lives.
const Json* find(const Json& request, std::string_view key)
{
    if (!request.is_object()) {
        return nullptr;
    }
    auto it = request.find(std::string(key));
    return it == request.end() ? nullptr : &*it;
}

const Json& required(const Json& request, std::string_view key)
{
    const Json* value = find(request, key);
    if (!value) {
        throw RequestError("missing " + field_name(key));
    }
    return *value;
}

// With a lower bound of 0, a negative number gets the shorter message; other cases spell out both
// bounds. It never returns, so callers need no return after it.
[[noreturn]] void out_of_range(std::string_view key, std::int64_t min, std::int64_t max, const Json& value)
{
    if (min == 0 && value.is_number() && value.get<double>() < 0) {
        throw RequestError(field_name(key) + " must not be negative, not " + quoted_value(value));
    }
    throw RequestError(field_name(key) + " must be " + std::to_string(min) + " to " + std::to_string(max) + ", not " +
                       quoted_value(value));
}

// The library stores 5 as unsigned, -5 as signed and 5.0 as floating point, and the three are
// checked apart. The unsigned test must come first, because is_number_integer() is true for
// unsigned values too.
std::int64_t checked_int(const Json& value, std::string_view key, std::int64_t min, std::int64_t max)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // Compared as unsigned, so a number above the signed range is refused before the cast
        // could turn it negative. A negative max is caught first, as its own cast would make it
        // huge.
        if (max < 0 || n > static_cast<std::uint64_t>(max)) {
            out_of_range(key, min, max, value);
        }
        const auto signed_n = static_cast<std::int64_t>(n);
        if (signed_n < min) {
            out_of_range(key, min, max, value);
        }
        return signed_n;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < min || n > max) {
            out_of_range(key, min, max, value);
        }
        return n;
    }
    if (value.is_number_float()) {
        const double n = value.get<double>();
        // 250.0 equals its truncation and passes; 2.5 does not. Infinity would equal its own
        // truncation, hence the separate finiteness test.
        if (!std::isfinite(n) || std::trunc(n) != n) {
            throw RequestError(field_name(key) + " must be a whole number, not " + quoted_value(value));
        }
        // Compared as doubles first: a value far out of range must not be
        // converted to an integer at all.
        if (n < static_cast<double>(min) || n > static_cast<double>(max)) {
            out_of_range(key, min, max, value);
        }
        const auto whole = static_cast<std::int64_t>(n);
        // Checked again as integers, since a large bound may be rounded when turned into a double:
        // a max of 2^53 + 3 becomes 2^53 + 4 and would let that value through above.
        if (whole < min || whole > max) {
            out_of_range(key, min, max, value);
        }
        return whole;
    }
    throw RequestError(field_name(key) + " must be a whole number, not " + quoted_value(value));
}

}  // namespace

std::string quoted_value(const Json& value)
{
    // The replace handler substitutes invalid UTF-8; by default dump() would throw its own
    // exception while the error message is being built.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kQuotedLimit) {
        text.resize(kQuotedLimit);
        text += "...";
    }
    return text;
}

std::int64_t int_field(const Json& request, std::string_view key, std::int64_t min, std::int64_t max)
{
    return checked_int(required(request, key), key, min, max);
}

std::int64_t int_field(const Json& request, std::string_view key, std::int64_t min, std::int64_t max,
                       std::int64_t fallback)
{
    // The fallback is returned as given, without a range check.
    const Json* value = find(request, key);
    return value ? checked_int(*value, key, min, max) : fallback;
}

Picos ms_field(const Json& request, std::string_view key)
{
    const Json& value = required(request, key);
    // Tested ahead of checked_int only for the wording: a string is told that milliseconds are
    // wanted, while 2.5 goes on and is told to be whole.
    if (!value.is_number()) {
        throw RequestError(field_name(key) + " must be a number of milliseconds, not " + quoted_value(value));
    }
    return from_ms(static_cast<std::uint64_t>(checked_int(value, key, 0, kMaxRequestMs)));
}

Picos ms_field(const Json& request, std::string_view key, Picos fallback)
{
    // Only an absent field takes the fallback; one that is present but wrong still throws.
    return find(request, key) ? ms_field(request, key) : fallback;
}

std::string text_field(const Json& request, std::string_view key, std::size_t max_length, bool allow_empty)
{
    const Json& value = required(request, key);
    if (!value.is_string()) {
        throw RequestError(field_name(key) + " must be a string, not " + quoted_value(value));
    }
    // Taken by reference, so an overlong string is refused before it is copied.
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty() && !allow_empty) {
        throw RequestError(field_name(key) + " must not be empty");
    }
    if (text.size() > max_length) {
        throw RequestError(field_name(key) + " is " + std::to_string(text.size()) + " bytes long; at most " +
                           std::to_string(max_length) + " are taken");
    }
    if (text.find('\0') != std::string::npos) {
        throw RequestError(field_name(key) + " must not contain a NUL character");
    }
    return text;
}

bool bool_field(const Json& request, std::string_view key)
{
    const Json& value = required(request, key);
    if (!value.is_boolean()) {
        throw RequestError(field_name(key) + " must be true or false, not " + quoted_value(value));
    }
    return value.get<bool>();
}

}  // namespace sim
