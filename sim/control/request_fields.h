// The fields of a control request, each read through one checked reader.
//
// A client may send anything: a string where a number belongs, a number
// with a fraction, one beyond any range, a NUL byte inside a path. Every
// reader checks that the field is there (or takes the fallback), its type
// and its range, and throws RequestError with a message that names the
// field and says what it must be. The server answers that as "ok":false
// and the run goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sim/core/time.h"

namespace sim {

struct RequestError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The longest span of panel time one request may ask for: what the clock
// can count in whole milliseconds (about 213 days).
inline constexpr std::uint64_t kMaxRequestMs = ~Picos{0} / kPicosPerMs;

// Strings longer than this are refused unless a reader says otherwise.
inline constexpr std::size_t kMaxTextField = 4096;

// An integer in [min, max]. Numbers written with a fraction or an exponent
// are taken when their value is whole ("ms":250.0 is 250).
std::int64_t int_field(const nlohmann::json& request, std::string_view key, std::int64_t min, std::int64_t max);
std::int64_t int_field(const nlohmann::json& request, std::string_view key, std::int64_t min, std::int64_t max,
                       std::int64_t fallback);

// Whole milliseconds of panel time, 0 to kMaxRequestMs.
Picos ms_field(const nlohmann::json& request, std::string_view key);
Picos ms_field(const nlohmann::json& request, std::string_view key, Picos fallback);

// A string of at most `max_length` bytes without NUL bytes (a NUL would cut
// a path or a pattern short where the C library reads it). `allow_empty`
// false refuses "".
std::string text_field(const nlohmann::json& request, std::string_view key, std::size_t max_length = kMaxTextField,
                       bool allow_empty = false);

bool bool_field(const nlohmann::json& request, std::string_view key);

// A value as the client wrote it, cut short for an error message.
std::string quoted_value(const nlohmann::json& value);

}  // namespace sim
