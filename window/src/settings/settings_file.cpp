#include "orvo/window/settings/log_targets.h"
#include "save_failure.h"

#include <utility>
#include <vector>

#include "orvo/base/read_file.h"
#include "orvo/base/side_file.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/log/log.h"
#include "orvo/proto/json_read.h"
#include "orvo/proto/json_record.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {
namespace {

constexpr std::string_view settings_file_name = "OrvoLauncher.json";

// Account name to trusted-device token, in text order; a name given twice
// stays twice (the later one wins when they are stored).
using DeviceMap = std::vector<std::pair<std::string, std::string>>;

// The file as read: the settings plus the "devices" map an earlier launcher
// kept in it.
struct StoredSettings {
  std::string account;
  std::string folder;
  DeviceMap devices;
  std::optional<std::int32_t> realm;
};

proto::FieldResult<DeviceMap> read_devices(const proto::JsonValue& value) {
  if (value.kind() != proto::JsonKind::Object) return std::unexpected(proto::invalid_type(value, "a map"));
  DeviceMap devices;
  devices.reserve(value.size());
  for (std::size_t m = 0; m < value.size(); ++m) {
    const proto::JsonMember member = value.member(m);
    auto token = proto::read_text(member.value);
    if (!token) return std::unexpected(std::move(token.error()));
    devices.emplace_back(std::string(member.key), std::move(*token));
  }
  return devices;
}

constexpr proto::FieldSpec stored_fields[] = {
    {"account", false, proto::into<StoredSettings, &StoredSettings::account, proto::read_text>},
    {"folder", false, proto::into<StoredSettings, &StoredSettings::folder, proto::read_text>},
    {"devices", false, proto::into<StoredSettings, &StoredSettings::devices, read_devices>},
    {"realm", false, proto::into<StoredSettings, &StoredSettings::realm, proto::read_optional<proto::read_i32>>},
};
constexpr proto::RecordSpec stored_spec{"struct Settings", "struct Settings with 4 elements", stored_fields};

// Any failure is none: the caller takes the defaults for the whole record.
std::optional<StoredSettings> read_stored(const std::filesystem::path& path) {
  auto bytes = read_small_file(path);
  if (!bytes) return std::nullopt;
  auto stored = proto::read_body<proto::read_record<StoredSettings, stored_spec>>(*bytes);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

}  // namespace

Settings Settings::load_in(const std::filesystem::path& folder, DeviceTokens& tokens) {
  auto stored = read_stored(folder / settings_file_name);
  if (!stored) return {};
  Settings settings{std::move(stored->account), std::move(stored->folder), stored->realm};
  if (stored->devices.empty()) return settings;
  // The tokens move into the credential store and the file is written without
  // them, even when a store failed: a lost token only means the next sign-in
  // asks for the code again, which is better than keeping it in clear text.
  for (const auto& [account, token] : stored->devices) tokens.store_device_token(account, token);
  save_in(folder, settings);
  return settings;
}

void Settings::save_in(const std::filesystem::path& folder, const Settings& settings) {
  const auto path = folder / settings_file_name;
  auto written = base::write_file_atomically(path, settings_text(settings), 0644);
  if (!written) {
    ORVO_WARN(settings_target, "{}: the settings were not saved ({})", launcher::path_text(path),
              save_failure_cause(path, written.error()));
  }
}

}  // namespace orvo::window
