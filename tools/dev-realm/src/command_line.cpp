/*
 * Turns the orvo-dev-realm arguments into Options. Each option is either --name=value or --name
 * followed by its value, and names are matched by exact text. The first problem returns a one-line
 * error instead of a partial result. A repeated option overwrites the earlier one, and --data must
 * appear somewhere.
 */
#include <charconv>

#include "orvo/base/port.h"
#include "orvo/dev_realm/dev_realm.h"

namespace orvo::dev_realm {
namespace {

std::expected<std::uint16_t, std::string> port_value(std::string_view option, std::string_view text) {
  // "0", meaning a free port, is accepted here without going through base::parse_port_text.
  if (text == "0") return 0;
  const auto port = base::parse_port_text(text);
  if (!port)
    return std::unexpected(std::string(option) + " takes a port from 0 to 65535, not \"" + std::string(text) + "\"");
  return *port;
}

std::expected<std::chrono::seconds, std::string> seconds_value(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits. from_chars takes no sign, so "-5" and "+5" fail, and "300s"
  // fails because parsing stops before the end.
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 86400)
    return std::unexpected("--challenge-seconds takes a number of seconds from 1 to 86400, not \"" + std::string(text) +
                           "\"");
  return std::chrono::seconds(value);
}

}  // namespace

std::string usage_text() {
  return "Usage: orvo-dev-realm --data DIR [OPTIONS]\n"
         "A local development realm on 127.0.0.1: the login service, the realm list,\n"
         "a patch tree and the realm's UDP echo. SIGINT or SIGTERM stops it.\n"
         "\n"
         "  --data DIR               the realm's files (ca.pem, realm.toml, ready.json, ...)\n"
         "  --port N                 the HTTPS port (0, the default: a free one)\n"
         "  --udp-port N             the echo's UDP port (0, the default: a free one)\n"
         "  --two-factor-code CODE   the code two-factor accounts sign in with (123456)\n"
         "  --confirm-email          new accounts must follow a link from DIR/outbox/\n"
         "  --offer-launcher FILE    offer FILE as the linux-x86_64 launcher build\n"
         "  --challenge-seconds N    how long a two-factor sign-in waits for its code (300)\n"
         "  --help                   this text\n";
}

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args) {
  CommandLine line;
  Options& o = line.options;
  bool have_data = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // --help returns at once, skipping the remaining arguments and the --data check. An error in
    // an earlier argument has already returned before this point.
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      return line;
    }
    // This is the only option without a value. "--confirm-email=yes" is split below instead and
    // ends in the unknown-argument error.
    if (arg == "--confirm-email") {
      o.confirm_email = true;
      continue;
    }
    std::string_view name = arg, value;
    bool inline_value = false;
    // Only an argument that starts with -- and contains = is split, at the first =, so
    // "--data=a=b" names the folder "a=b".
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    const bool known = name == "--data" || name == "--port" || name == "--udp-port" || name == "--two-factor-code" ||
                       name == "--offer-launcher" || name == "--challenge-seconds";
    if (!known) return std::unexpected("unknown argument \"" + std::string(arg) + "\"");
    // A separate value is the next argument exactly as it is, even if it looks like an option:
    // "--port --data" reports that "--data" is not a port.
    if (!inline_value) {
      if (i + 1 >= args.size()) return std::unexpected(std::string(name) + " needs a value");
      value = args[++i];
    }
    if (name == "--data") {
      if (value.empty()) return std::unexpected("--data needs a folder");
      o.data = std::string(value);
      have_data = true;
    } else if (name == "--port" || name == "--udp-port") {
      auto port = port_value(name, value);
      if (!port) return std::unexpected(port.error());
      (name == "--port" ? o.port : o.udp_port) = *port;
    } else if (name == "--two-factor-code") {
      o.two_factor_code = std::string(value);
    } else if (name == "--offer-launcher") {
      o.offer_launcher = std::filesystem::path(std::string(value));
    } else {
      auto seconds = seconds_value(value);
      if (!seconds) return std::unexpected(seconds.error());
      o.challenge_seconds = *seconds;
    }
  }
  // Checked only after every argument is read, so --data may come anywhere on the line.
  if (!have_data) return std::unexpected("--data DIR is required");
  return line;
}

}  // namespace orvo::dev_realm
