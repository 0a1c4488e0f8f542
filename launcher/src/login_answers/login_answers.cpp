/*
 * Reads the login service's JSON answers into the structs of login_answers.h through proto's
 * table-driven record reader, and renders sessions and challenges as debug text with their secrets
 * masked. Each FieldSpec row names a JSON key, whether it is required, and the member and reader
 * it fills; a RecordSpec pairs a table with two names of the record. read_body starts from body
 * text and read_parsed from an already parsed value, and both overloads of read_session use the
 * same session_spec, so they accept the same fields.
 */
#include <ostream>

#include <fmt/format.h>

#include "orvo/base/quote.h"
#include "orvo/launcher/login_answers/login_answers.h"
#include "orvo/proto/json_record.h"

namespace orvo::launcher {
namespace {

using namespace orvo::proto;

// realm, name and level are required; persona and last_played are not, and last_played goes
// through read_optional so it can stay empty.
constexpr FieldSpec character_fields[] = {
    {"realm", true, into<RealmCharacter, &RealmCharacter::realm, read_i32>},
    {"name", true, into<RealmCharacter, &RealmCharacter::name, read_text>},
    {"level", true, into<RealmCharacter, &RealmCharacter::level, read_u8>},
    {"persona", false, into<RealmCharacter, &RealmCharacter::persona, read_text>},
    {"last_played", false, into<RealmCharacter, &RealmCharacter::last_played, read_optional<read_i64>>},
};
// The count in the second name matches the table's length, here 5 rows.
constexpr RecordSpec character_spec{"struct RealmCharacter", "struct RealmCharacter with 5 elements", character_fields};

// Only token and expires_in are required. Each element of characters is read with character_spec,
// so every character in a session obeys the table above.
constexpr FieldSpec session_fields[] = {
    {"token", true, into<Session, &Session::token, read_text>},
    {"expires_in", true, into<Session, &Session::expires_in, read_u64>},
    {"avatars", false, into<Session, &Session::avatars, read_list<read_text>>},
    {"avatar_realm", false, into<Session, &Session::avatar_realm, read_optional<read_i32>>},
    {"characters", false, into<Session, &Session::characters, read_list<read_record<RealmCharacter, character_spec>>>},
    {"second_factor", false, into<Session, &Session::second_factor, read_bool>},
    {"device", false, into<Session, &Session::device, read_optional<read_text>>},
    {"device_expires_in", false, into<Session, &Session::device_expires_in, read_optional<read_u64>>},
};
constexpr RecordSpec session_spec{"struct Session", "struct Session with 8 elements", session_fields};

constexpr FieldSpec challenge_fields[] = {
    {"challenge", true, into<Challenge, &Challenge::challenge, read_text>},
    {"expires_in", true, into<Challenge, &Challenge::expires_in, read_u64>},
};
constexpr RecordSpec challenge_spec{"struct Challenge", "struct Challenge with 2 elements", challenge_fields};

// The only field is not required, so confirm_email keeps its default false when the key is absent.
constexpr FieldSpec registered_fields[] = {
    {"confirm_email", false, into<Registered, &Registered::confirm_email, read_bool>},
};
constexpr RecordSpec registered_spec{"struct Registered", "struct Registered with 1 element", registered_fields};

constexpr FieldSpec standing_fields[] = {
    {"banned", true, into<Standing, &Standing::banned, read_bool>},
    {"until", false, into<Standing, &Standing::until, read_optional<read_i64>>},
};
constexpr RecordSpec standing_spec{"struct Standing", "struct Standing with 2 elements", standing_fields};

constexpr FieldSpec refusal_fields[] = {
    {"error", true, into<Refusal, &Refusal::error, read_text>},
    {"until", false, into<Refusal, &Refusal::until, read_optional<read_i64>>},
    {"code", false, into<Refusal, &Refusal::code, read_optional<read_text>>},
    {"left", false, into<Refusal, &Refusal::left, read_optional<read_u32>>},
};
constexpr RecordSpec refusal_spec{"struct Refusal", "struct Refusal with 4 elements", refusal_fields};

// Renders an optional as Some(value) or None: a last_played of 1700 gives "Some(1700)", an empty
// one gives "None".
template <class T>
std::string optional_text(const std::optional<T>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

// Shows only whether the secret is present, never its text.
std::string hidden(const std::optional<std::string>& value) { return value ? "Some(***)" : "None"; }

}  // namespace

std::expected<Session, ReadError> read_session(std::string_view body) {
  return read_body<read_record<Session, session_spec>>(body);
}

std::expected<Registered, ReadError> read_registered(std::string_view body) {
  return read_body<read_record<Registered, registered_spec>>(body);
}

std::expected<Standing, ReadError> read_standing(std::string_view body) {
  return read_body<read_record<Standing, standing_spec>>(body);
}

std::expected<Refusal, ReadError> read_refusal(std::string_view body) {
  return read_body<read_record<Refusal, refusal_spec>>(body);
}

std::expected<Session, ReadError> read_session(const JsonValue& value) {
  return read_parsed<read_record<Session, session_spec>>(value);
}

std::expected<Challenge, ReadError> read_challenge(const JsonValue& value) {
  return read_parsed<read_record<Challenge, challenge_spec>>(value);
}

// Builds the list parts first, joining entries with ", ", then places them inside brackets. The
// token is always shown as ***, and device only as Some(***) or None.
std::string debug_text(const Session& session) {
  std::string characters;
  for (const RealmCharacter& c : session.characters) {
    if (!characters.empty()) characters += ", ";
    // Doubled braces are fmt's escape for literal braces, so the text reads like a struct literal.
    characters +=
        fmt::format("RealmCharacter {{ realm: {}, name: {}, level: {}, persona: {}, last_played: {} }}", c.realm,
                    base::quote_text(c.name), c.level, base::quote_text(c.persona), optional_text(c.last_played));
  }
  std::string avatars;
  for (const std::string& a : session.avatars) {
    if (!avatars.empty()) avatars += ", ";
    avatars += base::quote_text(a);
  }
  return fmt::format(
      "Session {{ token: ***, expires_in: {}, avatars: [{}], avatar_realm: {}, characters: [{}], "
      "second_factor: {}, device: {}, device_expires_in: {} }}",
      session.expires_in, avatars, optional_text(session.avatar_realm), characters, session.second_factor,
      hidden(session.device), optional_text(session.device_expires_in));
}

std::string debug_text(const Challenge& challenge) {
  return fmt::format("Challenge {{ challenge: ***, expires_in: {} }}", challenge.expires_in);
}

// Both stream operators reuse debug_text, so a stream prints the same masked text as the fmt
// formatters in the header.
std::ostream& operator<<(std::ostream& out, const Session& session) { return out << debug_text(session); }

std::ostream& operator<<(std::ostream& out, const Challenge& challenge) { return out << debug_text(challenge); }

}  // namespace orvo::launcher
