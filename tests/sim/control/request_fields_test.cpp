// The checked readers of request fields: every hostile value is a
// RequestError naming the field, never a library's exception or a wrapped
// number.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "sim/control/request_fields.h"

namespace {

using Json = nlohmann::json;
using sim::RequestError;

// Parsed from text, as the server gets them: 250.0 stays a float, a huge
// integer becomes an unsigned or a float.
Json parsed(const std::string& value) { return Json::parse(R"({"v":)" + value + "}"); }

TEST(RequestFields, MillisecondsAcceptWholeNumbersOnly)
{
    // A null error_part marks a value that must be accepted and equal picos; otherwise it is a
    // piece of the expected message, and picos is unused.
    struct Case {
        const char* value;
        sim::Picos picos;  // when accepted
        const char* error_part;
    };
    // 18446744073 ms is 18446744073 * 10^9 ps, which still fits in 64 bits. One millisecond more
    // exceeds 2^64 by 290448384 ps, under a third of a millisecond, hence the wrap to 0.
    // 18446744073709551616 is 2^64, which the JSON parser can only keep as a float. For -0.5 the
    // expected complaint is the fraction, not the sign.
    const Case cases[] = {
        {"0", 0, nullptr},
        {"250", sim::from_ms(250), nullptr},
        {"250.0", sim::from_ms(250), nullptr},
        {"18446744073", sim::from_ms(18446744073ULL), nullptr},  // the clock's last whole millisecond
        {"18446744074", 0, "0 to 18446744073"},                  // used to wrap to 0 ms
        {"18446744073709551616", 0, "0 to"},
        {"1e300", 0, "0 to"},
        {"-3", 0, "negative"},
        {"-0.5", 0, "whole number"},
        {"1.5", 0, "whole number"},
        {"\"100\"", 0, "number of milliseconds"},
        {"true", 0, "number of milliseconds"},
        {"null", 0, "number of milliseconds"},
        {"[1]", 0, "number of milliseconds"},
    };
    for (const Case& c : cases) {
        const Json request = parsed(c.value);
        if (!c.error_part) {
            EXPECT_EQ(sim::ms_field(request, "v"), c.picos) << c.value;
            continue;
        }
        // A plain try block gives access to the message, which must hold the field's name in
        // quotes as well as the reason. An exception of another type is not caught here and fails
        // the test.
        try {
            sim::ms_field(request, "v");
            ADD_FAILURE() << c.value << " was taken";
        } catch (const RequestError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("\"v\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.error_part), std::string::npos) << c.value << ": " << message;
        }
    }
}

TEST(RequestFields, MissingFieldsTakeTheFallbackOrAreNamed)
{
    const Json empty = Json::object();
    EXPECT_EQ(sim::ms_field(empty, "ms", sim::from_ms(100)), sim::from_ms(100));
    // The fallback is the last argument, after the range, and is returned when the field is
    // absent.
    EXPECT_EQ(sim::int_field(empty, "x", 0, 9, 4), 4);
    EXPECT_THROW(sim::ms_field(Json::parse(R"({"ms":"x"})"), "ms", 0), RequestError);  // present but bad
    // Each lambda has a type of its own, so std::function gives the four readers one type to loop
    // over. Without a fallback they must all produce the same exact text.
    for (const auto& read : std::initializer_list<std::function<void()>>{
             [&] { sim::ms_field(empty, "ms"); }, [&] { sim::int_field(empty, "ms", 0, 1); },
             [&] { sim::text_field(empty, "ms"); }, [&] { sim::bool_field(empty, "ms"); }}) {
        try {
            read();
            ADD_FAILURE() << "a missing field was taken";
        } catch (const RequestError& error) {
            EXPECT_STREQ(error.what(), "missing \"ms\"");
        }
    }
}

TEST(RequestFields, IntegersStayInTheirRange)
{
    struct Case {
        const char* value;
        bool taken;
    };
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, so a careless
    // conversion could turn it negative. The values of 1e300 in size fit no integer type and must
    // be refused before any cast. 12.0 passes because its fraction is zero, while a number inside
    // a string does not.
    const Case cases[] = {{"0", true},     {"239", true},   {"240", false},  {"-1", false},
                          {"1e300", false}, {"-1e300", false}, {"9223372036854775808", false},
                          {"12.0", true},   {"12.5", false},  {"\"12\"", false}};
    for (const Case& c : cases) {
        const Json request = parsed(c.value);
        if (c.taken) {
            EXPECT_NO_THROW(sim::int_field(request, "v", 0, 239)) << c.value;
        } else {
            EXPECT_THROW(sim::int_field(request, "v", 0, 239), RequestError) << c.value;
        }
    }
    EXPECT_EQ(sim::int_field(parsed("-5"), "v", -10, 10), -5);
    // The upper bound needs more than 32 signed bits: narrowed to int, 4294967295 would come back
    // as -1.
    EXPECT_EQ(sim::int_field(parsed("4294967295"), "v", 0, 0xFFFFFFFFll), 0xFFFFFFFFll);
}

TEST(RequestFields, TextIsAStringWithoutNulAndNotTooLong)
{
    EXPECT_EQ(sim::text_field(parsed(R"("shot.png")"), "v"), "shot.png");
    // The third argument is the greatest length, and the fourth allows an empty string, which is
    // refused by default as the first row below shows.
    EXPECT_EQ(sim::text_field(parsed(R"("")"), "v", 10, true), "");
    const char* refused[] = {R"("")", R"("a\u0000.png")", "7", "null", R"(["a"])"};
    for (const char* value : refused) {
        EXPECT_THROW(sim::text_field(parsed(value), "v"), RequestError) << value;
    }
    // Eleven characters against limits of 10 and 11 show that the limit itself is still allowed.
    const Json long_text = {{"v", std::string(11, 'a')}};
    EXPECT_THROW(sim::text_field(long_text, "v", 10), RequestError);
    EXPECT_EQ(sim::text_field(long_text, "v", 11), std::string(11, 'a'));
}

TEST(RequestFields, BooleansAreTrueOrFalse)
{
    EXPECT_TRUE(sim::bool_field(parsed("true"), "v"));
    EXPECT_FALSE(sim::bool_field(parsed("false"), "v"));
    // Neither a number nor the word in quotes is converted to a boolean.
    EXPECT_THROW(sim::bool_field(parsed("1"), "v"), RequestError);
    EXPECT_THROW(sim::bool_field(parsed(R"("true")"), "v"), RequestError);
}

}  // namespace
