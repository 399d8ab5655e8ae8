#include "platform/portal/gnome_key_repeat.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <vector>

namespace platform::portal {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.peripherals.keyboard";
constexpr const char* kKey = "delay";
constexpr const char* kMarkerPrefix = "gnome-repeat-";
constexpr const char* kMarkerHead = "tapora gnome key repeat 1";
// gsettings waits for the dconf service to have written the database; a service that hangs must
// not hold a replay up for good.
constexpr std::chrono::seconds kGsettingsLimit{5};

// gsettings, found on PATH, with a fixed argv and no shell: its output when it exits 0 in time.
std::optional<std::string> Gsettings(std::initializer_list<const char*> args) {
  std::vector<char*> argv{const_cast<char*>("gsettings")};
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The program blocks its ending signals while it starts, and the guardian ignores some: gsettings
  // gets neither.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&ending, sig);
  posix_spawnattr_setsigdefault(&attr, &ending);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "gsettings", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string output;
  bool late = false;
  const auto until = std::chrono::steady_clock::now() + kGsettingsLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (late || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// The delay in force, as a fresh process reads it from the database.
std::optional<std::string> CurrentDelay() {
  const std::optional<std::string> out = Gsettings({"get", kSchema, kKey});
  return out ? GsettingsUint32(*out) : std::nullopt;
}

// What the user's own database holds: a number, or nullopt when the key is unset there. The outer
// nullopt: there is no such schema or key to switch.
std::optional<std::optional<std::string>> UserDelay() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source != nullptr ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (schema == nullptr) return std::nullopt;
  if (!g_settings_schema_has_key(schema, kKey)) {
    g_settings_schema_unref(schema);
    return std::nullopt;
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  GVariant* value = g_settings_get_user_value(settings, kKey);
  std::optional<std::string> user;
  if (value != nullptr && g_variant_classify(value) == G_VARIANT_CLASS_UINT32) {
    user = std::to_string(g_variant_get_uint32(value));
  }
  if (value != nullptr) g_variant_unref(value);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return user;
}

bool PutBack(const SavedRepeat& saved) {
  const bool ran = saved.old ? Gsettings({"set", kSchema, kKey, saved.old->c_str()}).has_value()
                             : Gsettings({"reset", kSchema, kKey}).has_value();
  if (!ran) return false;
  const std::optional<std::string> now = CurrentDelay();
  return now && (saved.old ? *now == *saved.old : *now != kEndlessRepeatDelay);
}

std::optional<SavedRepeat> Save() {
  const std::optional<std::optional<std::string>> user = UserDelay();
  if (!user) return std::nullopt;
  SavedRepeat saved;
  // Ours from a run nothing remembers: the user's is unknown, and the default is the nearest.
  if (*user != std::string(kEndlessRepeatDelay)) saved.old = *user;
  return saved;
}

bool MakeEndless(const SavedRepeat& saved) {
  if (!Gsettings({"set", kSchema, kKey, kEndlessRepeatDelay})) return false;
  // Taken but kept nowhere (GIO's memory backend): what it did is undone.
  if (CurrentDelay() != std::string(kEndlessRepeatDelay)) {
    PutBack(saved);
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> GsettingsUint32(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::string prefix = "uint32 ";
  if (!text.starts_with(prefix)) return std::nullopt;
  const std::string number = text.substr(prefix.size());
  if (!Uint32Digits(number)) return std::nullopt;
  return number;
}

const RepeatSetting& GnomeRepeatSetting() {
  static constexpr RepeatSetting setting{kMarkerPrefix, kMarkerHead, Save, MakeEndless, PutBack};
  return setting;
}

}  // namespace platform::portal
