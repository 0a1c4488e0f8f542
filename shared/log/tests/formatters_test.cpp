/*
 * Golden-output tests for the text and JSON event formatters, LogTimestamp, the debug form of
 * values and duration_text. Every event is formatted at one fixed instant, shown to the second in
 * text lines and to the millisecond in JSON lines. json_line also checks that each JSON line ends
 * in "}\n" and parses as JSON.
 */
#include "orvo/log/formatters.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvo/base/utf8.h"

namespace orvo::log {
namespace {

// 2024-02-29T23:59:59.999999999Z: the last nanosecond of a leap day.
constexpr auto leap_end = std::chrono::seconds(1709251199) + std::chrono::nanoseconds(999'999'999);

// Builds an immutable span record at Info with target "t", in the form Event::spans holds.
log::SpanRef span(std::string name, log::Fields fields) {
  return std::make_shared<const log::SpanRecord>(log::SpanRecord{Level::Info, "t", std::move(name), std::move(fields)});
}

std::string text_line(const log::Event& event, bool colour = false) {
  std::string out;
  // With colour false the line carries no escape codes, and the timestamp is shown to the second.
  TextEventFormatter(colour).format(event, LogTimestamp::from(leap_end, false), out);
  return out;
}

std::string json_line(const log::Event& event) {
  std::string out;
  JsonEventFormatter().format(event, LogTimestamp::from(leap_end, true), out);
  EXPECT_TRUE(out.ends_with("}\n"));
  // With exceptions off, nlohmann's parse returns a discarded value instead of throwing on bad
  // input.
  EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded()) << out;
  return out;
}

TEST(LogTimestampTest, Table) {
  using std::chrono::seconds;
  struct Row {
    std::chrono::system_clock::duration clock;
    const char* text;
    const char* json;
  };
  const Row rows[] = {
      {seconds(-5), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
      {std::chrono::duration_cast<std::chrono::system_clock::duration>(leap_end), "2024-02-29T23:59:59Z",
       "2024-02-29T23:59:59.999Z"},
      {seconds(951782400), "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
      {seconds(0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LogTimestamp::from(r.clock, false).text(), r.text);
    EXPECT_EQ(LogTimestamp::from(r.clock, true).text(), r.json);
  }
  // Beyond what a nanosecond clock holds.
  EXPECT_EQ((LogTimestamp{253402300799, 0, false}).text(), "9999-12-31T23:59:59Z");
  EXPECT_EQ((LogTimestamp{253402300800, 7, true}).text(), "10000-01-01T00:00:00.007Z");
}

TEST(TextLine, Golden) {
  const log::Event plain{Level::Info, "OrvoLauncher::cli", {{"message", "version 5: up to date"}}, {}};
  // The level is padded to five characters, then one space and the target come before the bracket.
  EXPECT_EQ(text_line(plain), "[2024-02-29T23:59:59Z INFO  OrvoLauncher::cli] version 5: up to date\n");

  const log::Event fields{Level::Warn,
                          "OrvoLauncher::jobs",
                          {{"message", "the login service: timed out"}, {"job", "sign-in"}, {"causes", "a: b"}},
                          {}};
  // Fields follow the message as name="text", with string values quoted.
  EXPECT_EQ(text_line(fields),
            "[2024-02-29T23:59:59Z WARN  OrvoLauncher::jobs] the login service: "
            "timed out job=\"sign-in\" causes=\"a: b\"\n");

  const log::Event empty_target{Level::Info, "", {{"message", "m"}}, {}};
  // An empty target adds no separating space: the padded "INFO " is followed straight by "]".
  EXPECT_EQ(text_line(empty_target), "[2024-02-29T23:59:59Z INFO ] m\n");

  const log::Event error{Level::Error, "OrvoLauncher::cli", {{"message", "it failed"}}, {}};
  // ANSI SGR codes colour the brackets grey and ERROR bold red; INFO below is green and keeps its
  // padding inside the colour.
  EXPECT_EQ(text_line(error, true),
            "\x1b[90m[\x1b[0m2024-02-29T23:59:59Z \x1b[1m\x1b[31mERROR\x1b[0m "
            "OrvoLauncher::cli\x1b[90m]\x1b[0m it failed\n");
  const log::Event info{Level::Info, "", {{"message", "m"}}, {}};
  EXPECT_EQ(text_line(info, true), "\x1b[90m[\x1b[0m2024-02-29T23:59:59Z \x1b[32mINFO \x1b[0m\x1b[90m]\x1b[0m m\n");
}

TEST(TextLine, MessageEscapes) {
  const log::Event controls{Level::Info,
                            "t",
                            {{"message",
                              "a\x1b"
                              "b\x07"
                              "c\x08"
                              "d\x0c"
                              "e\x7f"
                              "f\u0085g\th\ni"}},
                            {}};
  EXPECT_EQ(text_line(controls), "[2024-02-29T23:59:59Z INFO  t] a\\x1bb\\x07c\\x08d\\x0ce\\x7ff\\u{85}g\th\ni\n");
  const log::Event lone{Level::Info, "t", {{"message", "x\x9by"}}, {}};
  // A lone 0x9b byte is not valid UTF-8, so it becomes U+FFFD rather than being escaped as the C1
  // control.
  EXPECT_EQ(text_line(lone), "[2024-02-29T23:59:59Z INFO  t] x\uFFFDy\n");
  // Names and the target are repaired and escaped the same way.
  const log::Event names{Level::Info, "q\x9b\x1b", {{"message", "m"}, {"k\x1b", log::Display{"v\x1b"}}}, {}};
  // A Display value is printed unquoted but escaped the same way as the message.
  EXPECT_EQ(text_line(names), "[2024-02-29T23:59:59Z INFO  q\uFFFD\\x1b] m k\\x1b=v\\x1b\n");
}

// Every character that acts on a terminal or reorders its text, in the
// message, a text field and a displayed field; TAB, LF and CR are left to
// the message (a text field quotes them as \t, \n, \r).
TEST(TextLine, EveryTerminalControlIsEscapedInTheMessageAndTheFields) {
  std::vector<char32_t> controls;
  for (char32_t c = 0; c < 0x20; ++c) {
    if (c != U'\t' && c != U'\n' && c != U'\r') controls.push_back(c);
  }
  for (char32_t c = 0x7f; c <= 0x9f; ++c) controls.push_back(c);
  for (char32_t c = 0x202a; c <= 0x202e; ++c) controls.push_back(c);
  for (char32_t c = 0x2066; c <= 0x2069; ++c) controls.push_back(c);
  // The 71 code points are 29 C0 controls without TAB, LF and CR, then DEL and the 32 C1 controls,
  // then 5 embedding and override marks and 4 isolates.
  ASSERT_EQ(controls.size(), 29u + 33u + 5u + 4u);
  for (const char32_t c : controls) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    std::string raw = "a";
    base::append_utf8(raw, c);
    raw += "b";
    const std::string escape = c < 0x80 ? fmt::format("\\x{:02x}", static_cast<std::uint32_t>(c))
                                        : fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    const std::string quoted = c == 0 ? "\\0" : fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    const log::Event event{Level::Info, "t", {{"message", raw}, {"s", raw}, {"d", log::Display{raw}}}, {}};
    EXPECT_EQ(text_line(event),
              "[2024-02-29T23:59:59Z INFO  t] a" + escape + "b s=\"a" + quoted + "b\" d=a" + escape + "b\n");
  }
  // The explicit length of 9 (1+1+3+1+3 bytes) keeps the leading NUL, which would otherwise end
  // the C string.
  EXPECT_EQ(text_line({Level::Info, "t", {{"message", std::string("\0|\u202e|\u2069", 9)}}, {}}),
            "[2024-02-29T23:59:59Z INFO  t] \\x00|\\u{202e}|\\u{2069}\n");
  // The neighbours of the ranges are shown as they are.
  const std::string kept = " ~\u00a0\u2029\u202f\u2065\u206a\t\r";
  EXPECT_EQ(text_line({Level::Info, "t", {{"message", kept}}, {}}), "[2024-02-29T23:59:59Z INFO  t] " + kept + "\n");
}

TEST(TextLine, FieldsSpansAndHiddenNames) {
  const log::Event event{Level::Info,
                         "t",
                         {{"message", "msg"}, {"r#type", "a"}, {"log.file", "w.cpp"}, {"n", 7}},
                         {span("outer", {{"id", 3}}), span("inner", {}), span("hidden", {{"log.line", 1}})}};
  // "r#type" prints as "type" and "log."-prefixed names are hidden. Spans with no visible fields
  // ("inner" and "hidden") are left out of the prefix here.
  EXPECT_EQ(text_line(event), "[2024-02-29T23:59:59Z INFO  t] outer{id=3}: msg type=\"a\" n=7\n");
  const log::Event no_message{Level::Info, "t", {{"n", 1}}, {}};
  // Without a message, the fields follow the bracket directly.
  EXPECT_EQ(text_line(no_message), "[2024-02-29T23:59:59Z INFO  t] n=1\n");
}

TEST(TextLine, DebugForms) {
  struct Row {
    log::Value value;
    const char* text;
  };
  // String values take the quoted debug form with escapes, while Debug, Display and ErrorText
  // print raw. Doubles always show a fraction and keep the sign of -0.0; NaN and the infinities
  // are spelled out; I128 prints its digits; Bytes print as bracketed hex.
  const Row rows[] = {
      {"q\"\\\n\r\t" + std::string(1, '\0') + "\x1b\u0085\x7f", R"("q\"\\\n\r\t\0\u{1b}\u{85}\u{7f}")"},
      {log::Debug{"Some(3)"}, "Some(3)"},
      {log::Display{"1.23ms"}, "1.23ms"},
      {log::ErrorText{"no route: x"}, "no route: x"},
      {-12, "-12"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {true, "true"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {log::I128{"-170141183460469231731687303715884105728"}, "-170141183460469231731687303715884105728"},
      {log::Bytes{{std::byte{0xde}, std::byte{0xad}, std::byte{0xbe}}}, "[de ad be]"},
      {log::Bytes{}, "[]"},
  };
  for (const Row& r : rows) {
    std::string out;
    append_debug_value(out, r.value);
    EXPECT_EQ(out, r.text);
  }
}

TEST(JsonLine, Golden) {
  const log::Event plain{Level::Info, "OrvoLauncher::cli", {{"message", "version 5: up to date"}}, {}};
  // Keys come in this order: timestamp, level, target, then message.
  EXPECT_EQ(json_line(plain), R"({"timestamp":"2024-02-29T23:59:59.999Z","level":"INFO",)"
                              R"("target":"OrvoLauncher::cli","message":"version 5: up to date"})"
                              "\n");
}

TEST(JsonLine, ValueRow) {
  const log::Event event{Level::Warn,
                         "",
                         {{"one", 1.0},
                          {"neg", -0.0},
                          {"nan", std::nan("")},
                          {"bytes", log::Bytes{{std::byte{0xde}, std::byte{0xad}}}},
                          {"big", log::I128{"170141183460469231731687303715884105727"}},
                          {"max", std::numeric_limits<std::uint64_t>::max()},
                          {"i", -3},
                          {"yes", false},
                          {"err", log::ErrorText{"the disk is full"}},
                          {"dbg", log::Debug{"Some(\"x\")"}},
                          {"r#type", "t"},
                          {"log.file", "x.cpp"},
                          {"level", "dropped"},
                          {"spans", 1},
                          {"target", "dropped"},
                          {"timestamp", "dropped"}},
                         {}};
  // 1.0 keeps its fraction, NaN becomes null, and Bytes and I128 become strings. The uint64
  // maximum stays a bare number that parses back exactly. Fields named level, spans, target or
  // timestamp are dropped, so each of those keys appears only once.
  EXPECT_EQ(json_line(event),
            R"({"timestamp":"2024-02-29T23:59:59.999Z","level":"WARN","target":"","one":1.0,)"
            R"("neg":-0.0,"nan":null,"bytes":"[de ad]","big":"170141183460469231731687303715884105727",)"
            R"("max":18446744073709551615,"i":-3,"yes":false,"err":"the disk is full",)"
            R"j("dbg":"Some(\"x\")","type":"t"})j"
            "\n");
  const auto parsed = nlohmann::json::parse(json_line(event));
  EXPECT_EQ(parsed["max"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parsed["one"].get<double>(), 1.0);
}

TEST(JsonLine, MessageKinds) {
  // A later message replaces an earlier one; a debug message is its text;
  // no message, no key.
  const log::Event twice{Level::Info, "t", {{"message", "a"}, {"message", log::Debug{"b"}}}, {}};
  EXPECT_NE(json_line(twice).find(R"("message":"b")"), std::string::npos);
  const log::Event none{Level::Info, "t", {{"n", 1}}, {}};
  EXPECT_EQ(json_line(none).find("message"), std::string::npos);
  const log::Event escapes{Level::Info, "t", {{"message", "\x1b\x7f\u00e9\"\\\b\t\n\f\r\x01\x9b"}}, {}};
  const std::string line = json_line(escapes);
  EXPECT_NE(line.find(R"("message":"\u001b)"
                      "\x7f\u00e9"
                      R"(\"\\\b\t\n\f\r\u0001)"
                      "\uFFFD\""),
            std::string::npos)
      << line;
}

TEST(JsonLine, Spans) {
  const log::Event event{
      Level::Info,
      "t",
      {{"message", "m"}},
      {span("outer", {{"z", 1}, {"name", "x"}, {"b", "two"}, {"\xc3\xa9", 1}, {"B", 2}, {"z", 3}}), span("inner", {})}};
  // After "name", span fields are sorted bytewise (B, b, z, é) and a later duplicate wins (z=3). A
  // field called "name" does not replace the span name. A span with no fields is still listed.
  EXPECT_EQ(json_line(event), R"({"timestamp":"2024-02-29T23:59:59.999Z","level":"INFO","target":"t","message":"m",)"
                              R"("spans":[{"name":"outer","B":2,"b":"two","z":3,"é":1},{"name":"inner"}]})"
                              "\n");
}

TEST(DurationText, ThreeSignificantDigits) {
  using std::chrono::nanoseconds;
  // Three significant digits with rounding, and the unit moves up once the rounding reaches 1000:
  // 999499 ns gives 999µs, but 999500 ns gives 1.00ms, and 9996 ns gives 10.0µs.
  const std::pair<std::int64_t, const char*> rows[] = {
      {0, "0ns"},
      {789, "789ns"},
      {999, "999ns"},
      {1000, "1.00µs"},
      {45'600, "45.6µs"},
      {999'499, "999µs"},
      {999'500, "1.00ms"},
      {1'234'567, "1.23ms"},
      {9'996, "10.0µs"},
      {99'960, "100µs"},
      {12'340'000'000, "12.3s"},
      {999'999'999, "1.00s"},
  };
  for (const auto& [ns, text] : rows) EXPECT_EQ(duration_text(nanoseconds(ns)), text) << ns;
}

}  // namespace
}  // namespace orvo::log
