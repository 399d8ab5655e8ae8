#include "platform/portal/portal_hotkeys.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/hotkeys.h"
#include "platform/last_error.h"
#include "platform/portal/current_desktop.h"
#include "platform/portal/kde_key_repeat.h"

namespace platform::portal {
namespace {

constexpr const char* kAccel = "org.kde.kglobalaccel";
constexpr const char* kAccelPath = "/kglobalaccel";
constexpr const char* kAccelInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";

constexpr UINT kFirstF = 0x70;
constexpr UINT kLastF = 0x87;

// The extra modifiers a macro may hold while the user presses the stop key.
constexpr UINT kExtras[] = {0, MOD_SHIFT, MOD_ALT, MOD_WIN, MOD_SHIFT | MOD_ALT, MOD_SHIFT | MOD_WIN, MOD_ALT | MOD_WIN,
                            MOD_SHIFT | MOD_ALT | MOD_WIN};
// Every key is in one session of this token. Plasma names the component after the token (Plasma 6:
// "token_" and the token), or, once the program's id is registered, after that id, in which each
// bind replaces the shortcuts of the one before: one session holds them all.
constexpr const char* kSessionToken = "tapora_hotkeys";
// Ids are the combination's token and the variant.
std::string ShortcutId(const std::string& token, std::size_t variant) { return token + "_k" + std::to_string(variant); }
// GNOME's answers that no one is asked for come within milliseconds; a bus that keeps one longer
// is given up on rather than let freeze the window.
constexpr std::chrono::seconds kQuickAnswer{5};
constexpr int kCleanUpAttempts = 25;
constexpr std::chrono::milliseconds kCleanUpStep{20};

std::string KeyName(UINT vk) {
  if (vk >= kFirstF && vk <= kLastF) {
    // Appended rather than concatenated: GCC 12 at -O3 warns of an overlap that is not there.
    std::string name = "F";
    name += std::to_string(vk - kFirstF + 1);
    return name;
  }
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
    return std::string(1, static_cast<char>(std::tolower(static_cast<int>(vk))));
  }
  return {};
}

// Qt's key code, as kglobalaccel stores keys; 0 for a key it is not asked about.
int QtKey(UINT modifiers, UINT vk) {
  int key = 0;
  if (vk >= kFirstF && vk <= kLastF) {
    key = 0x01000030 + static_cast<int>(vk - kFirstF);
  } else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
    key = static_cast<int>(vk);
  } else {
    return 0;
  }
  if (modifiers & MOD_SHIFT) key |= 0x02000000;
  if (modifiers & MOD_CONTROL) key |= 0x04000000;
  if (modifiers & MOD_ALT) key |= 0x08000000;
  if (modifiers & MOD_WIN) key |= 0x10000000;
  return key;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

template <typename T>
const T* Get(const VarDict& dict, const char* key) {
  const auto it = dict.find(key);
  return it != dict.end() ? std::get_if<T>(&it->second) : nullptr;
}

std::function<bool()> Quickly() {
  const auto deadline = std::chrono::steady_clock::now() + kQuickAnswer;
  return [deadline] { return std::chrono::steady_clock::now() < deadline; };
}

// GNOME's shortcuts need the shell: bare mutter stores them and never grabs a key.
bool GnomeShellRuns(PortalBus& bus) {
  sd_bus_message* reply =
      bus.CallService("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", nullptr,
                      [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "org.gnome.Shell") >= 0; });
  int has = 0;
  const bool read = reply != nullptr && sd_bus_message_read(reply, "b", &has) >= 0;
  sd_bus_message_unref(reply);
  return read && has != 0;
}

}  // namespace

std::optional<PortalHotKeys::DesktopKey> PortalHotKeys::ParseGnomeTrigger(const std::string& trigger) {
  // The accelerator follows a word of the shell's ("Press "), which a translation may change.
  std::size_t at = trigger.find('<');
  if (at == std::string::npos) {
    at = trigger.find_last_of(' ');
    at = at == std::string::npos ? 0 : at + 1;
  }
  DesktopKey key;
  while (at < trigger.size() && trigger[at] == '<') {
    const std::size_t end = trigger.find('>', at);
    if (end == std::string::npos) return std::nullopt;
    const std::string mod = Lower(trigger.substr(at + 1, end - at - 1));
    if (mod == "control" || mod == "ctrl" || mod == "primary") {
      key.modifiers |= MOD_CONTROL;
    } else if (mod == "shift") {
      key.modifiers |= MOD_SHIFT;
    } else if (mod == "alt" || mod == "mod1") {
      key.modifiers |= MOD_ALT;
    } else if (mod == "super" || mod == "meta" || mod == "hyper" || mod == "mod4") {
      key.modifiers |= MOD_WIN;
    }
    at = end + 1;
  }
  std::string name = trigger.substr(at);
  name = name.substr(0, name.find(' '));
  if (name.empty()) return std::nullopt;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])) != 0) {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    key.vk = static_cast<UINT>(name[0]);
  } else if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f') &&
             std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    name[0] = 'F';
    const UINT n = static_cast<UINT>(std::stoi(name.substr(1)));
    if (n >= 1 && n <= kLastF - kFirstF + 1) key.vk = kFirstF + n - 1;
  }
  if (key.modifiers & MOD_CONTROL) key.label += "Ctrl+";
  if (key.modifiers & MOD_SHIFT) key.label += "Shift+";
  if (key.modifiers & MOD_ALT) key.label += "Alt+";
  if (key.modifiers & MOD_WIN) key.label += "Super+";
  key.label += name;
  return key;
}

std::string PortalHotKeys::TriggerText(UINT modifiers, UINT vk) {
  const std::string key = KeyName(vk);
  if (key.empty()) return {};
  std::string text;
  if (modifiers & MOD_CONTROL) text += "CTRL+";
  if (modifiers & MOD_ALT) text += "ALT+";
  if (modifiers & MOD_SHIFT) text += "SHIFT+";
  if (modifiers & MOD_WIN) text += "LOGO+";
  return text + key;
}

std::string PortalHotKeys::TokenFor(UINT modifiers, UINT vk, bool extras) {
  std::string token = "tapora_" + Lower(TriggerText(modifiers, vk));
  std::replace(token.begin(), token.end(), '+', '_');
  return extras ? token + "_extras" : token;
}

PortalHotKeys::PortalHotKeys(PortalBus& bus, InjectingCheck injecting)
    : bus_(bus),
      injecting_(std::move(injecting)),
      activated_(nullptr, sd_bus_slot_unref),
      deactivated_(nullptr, sd_bus_slot_unref) {
  gnome_ = GnomeDesktop();
  available_ = bus_.Version(kInterface) > 0 && (!gnome_ || GnomeShellRuns(bus_));
  if (!available_) return;
  activated_ = bus_.WatchPortalSignal(kInterface, "Activated", [this](sd_bus_message* m) { OnSignal(m, true); });
  deactivated_ = bus_.WatchPortalSignal(kInterface, "Deactivated", [this](sd_bus_message* m) { OnSignal(m, false); });
  // What a run killed with its session left in kglobalaccel would keep the keys from us.
  CleanUpComponent(false);
}

PortalHotKeys::~PortalHotKeys() { ReleaseAll(); }

void PortalHotKeys::ReleaseAll() {
  keys_.clear();
  // A dialog still up goes with its request, before the session.
  binding_.reset();
  answer_.reset();
  asked_.clear();
  triggers_.clear();
  CloseSession();
}

bool PortalHotKeys::ComponentCall(const std::string& path, const char* method) {
  sd_bus_message* reply = bus_.CallService(kAccel, path.c_str(), kComponentInterface, method, nullptr);
  int value = 0;
  const bool read = reply != nullptr && sd_bus_message_read(reply, "b", &value) >= 0;
  sd_bus_message_unref(reply);
  return read && value != 0;
}

void PortalHotKeys::CleanUpComponent(bool justClosed) {
  if (!PlasmaDesktop()) return;
  for (const std::string& name : {std::string(kSessionToken), std::string("token_") + kSessionToken,
                                  std::string(PortalBus::kAppId)}) {
    sd_bus_message* reply = bus_.CallService(kAccel, kAccelPath, kAccelInterface, "getComponent", nullptr,
                                             [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()) >= 0; });
    const char* found = nullptr;
    const std::string path = reply != nullptr && sd_bus_message_read(reply, "o", &found) >= 0 && found != nullptr ? found : "";
    sd_bus_message_unref(reply);
    if (path.empty()) continue;
    // The portal lets a closed session's shortcuts go a moment after the close returns; cleaned
    // up before that, the component comes back. A component some live session holds is not ours
    // to clean, and stays active.
    for (int attempt = 0; justClosed && attempt < kCleanUpAttempts && ComponentCall(path, "isActive"); ++attempt) {
      std::this_thread::sleep_for(kCleanUpStep);
    }
    ComponentCall(path, "cleanUp");
  }
}

bool PortalHotKeys::Taken(UINT modifiers, UINT vk, std::string* why) {
  const int key = QtKey(modifiers, vk);
  if (key == 0 || !PlasmaDesktop()) return false;
  sd_bus_message* reply = bus_.CallService(kAccel, kAccelPath, kAccelInterface, "isGlobalShortcutAvailable", nullptr,
                                           [&](sd_bus_message* m) { return sd_bus_message_append(m, "is", key, "") >= 0; });
  // A desktop without kglobalaccel: the portal alone decides.
  if (reply == nullptr) return false;
  int available = 1;
  const bool read = sd_bus_message_read(reply, "b", &available) >= 0;
  sd_bus_message_unref(reply);
  if (read && available == 0) {
    if (why != nullptr) *why = TriggerText(modifiers, vk) + " is taken by another shortcut of the desktop";
    return true;
  }
  return false;
}

void PortalHotKeys::CloseSession() {
  if (session_.empty()) return;
  bus_.CloseSession(session_);
  session_.clear();
  for (HotKey& key : keys_) SetHeld(key, false);
  {
    std::lock_guard lock(heldMu_);
    heldKeys_.clear();
  }
  CleanUpComponent(true);
}

bool PortalHotKeys::Rebind(std::string* why) {
  // A bound session keeps its keys: every change is a new session.
  CloseSession();
  Shortcuts shortcuts;
  for (HotKey& key : keys_) {
    key.token = TokenFor(key.modifiers, key.vk, key.extras);
    const std::string trigger = TriggerText(key.modifiers, key.vk);
    for (std::size_t i = 0; i < std::size(kExtras) && (i == 0 || key.extras); ++i) {
      if (kExtras[i] & key.modifiers) continue;
      const UINT modifiers = key.modifiers | kExtras[i];
      // A combination another shortcut holds is left to it.
      if (i > 0 && Taken(modifiers, key.vk, nullptr)) continue;
      shortcuts.push_back({ShortcutId(key.token, i), "Tapora: " + trigger, TriggerText(modifiers, key.vk)});
    }
  }
  if (shortcuts.empty()) return true;
  Response created = bus_.Request(kInterface, "CreateSession", {},
                                  {{"session_handle_token", std::string(kSessionToken)}, {"shortcuts", shortcuts}},
                                  nullptr, why);
  const std::string* session = Get<std::string>(created.results, "session_handle");
  if (created.code != 0u || session == nullptr) {
    if (why != nullptr && why->empty()) why->assign("CreateSession: refused");
    return false;
  }
  session_ = *session;
  // A frontend of 1.20 or later drops the shortcuts of CreateSession: they are bound apart.
  if (created.results.count("shortcuts") == 0) {
    Response bound = bus_.Request(kInterface, "BindShortcuts", {{'o', session_}, {'a', "", shortcuts}, {'s', ""}}, {},
                                  nullptr, why);
    if (bound.code != 0u) {
      CloseSession();
      if (why != nullptr && why->empty()) why->assign("BindShortcuts: refused");
      return false;
    }
  }
  return true;
}

// The keys as they were, bound again after a change the desktop refused.
void PortalHotKeys::Restore(std::vector<HotKey> before) {
  keys_ = std::move(before);
  if (!Rebind(nullptr)) keys_.clear();
}

BOOL PortalHotKeys::Register(HWND hwnd, int id, UINT modifiers, UINT vk) {
  const auto same = [&](const HotKey& k) {
    return (k.hwnd == hwnd && k.id == id) || (k.modifiers == modifiers && k.vk == vk);
  };
  if (!available_ || std::any_of(keys_.begin(), keys_.end(), same)) {
    SetLastError(available_ ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::string why;
  if (TriggerText(modifiers, vk).empty()) {
    why = "the desktop's shortcuts cannot name this key";
  } else if (gnome_) {
    // Bound once the window's calls of this turn are done: a change of key is an unregister and a
    // register, and GNOME asks the user at most once for them together.
    keys_.push_back({hwnd, id, modifiers, vk});
    keys_.back().token = "tapora_hotkey_" + std::to_string(id);
    settle_ = true;
    return TRUE;
  } else if (!Taken(modifiers, vk, &why)) {
    std::vector<HotKey> before = keys_;
    keys_.push_back({hwnd, id, modifiers, vk});
    if (Rebind(&why)) return TRUE;
    Restore(std::move(before));
  }
  std::fprintf(stderr, "Tapora: hotkey not taken: %s\n", why.c_str());
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL PortalHotKeys::Unregister(HWND hwnd, int id) {
  const auto it = std::find_if(keys_.begin(), keys_.end(), [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; });
  if (it == keys_.end()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  keys_.erase(it);
  if (gnome_) {
    settle_ = true;
  } else if (!Rebind(nullptr)) {
    keys_.clear();
  }
  return TRUE;
}

void PortalHotKeys::DropWindow(HWND hwnd) {
  std::erase_if(names_, [&](const auto& entry) { return entry.first.first == hwnd; });
  std::erase_if(told_, [&](const auto& entry) { return entry.first.first == hwnd; });
  if (std::erase_if(keys_, [&](const HotKey& k) { return k.hwnd == hwnd; }) == 0) return;
  if (gnome_) {
    settle_ = true;
  } else if (!Rebind(nullptr)) {
    keys_.clear();
  }
}

BOOL PortalHotKeys::AcceptExtraModifiers(HWND hwnd, int id, bool accept) {
  const auto it = std::find_if(keys_.begin(), keys_.end(), [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; });
  if (it == keys_.end()) return FALSE;
  if (it->extras == accept) return TRUE;
  // GNOME keeps one key per shortcut, which the user chooses: there are no variants to bind.
  if (gnome_) {
    it->extras = accept;
    return TRUE;
  }
  std::vector<HotKey> before = keys_;
  it->extras = accept;
  std::string why;
  if (Rebind(&why)) return TRUE;
  std::fprintf(stderr, "Tapora: hotkey not taken again: %s\n", why.c_str());
  Restore(std::move(before));
  return FALSE;
}

void PortalHotKeys::Name(HWND hwnd, int id, std::string name) { names_[{hwnd, id}] = std::move(name); }

std::vector<PortalHotKeys::Notice> PortalHotKeys::TakeNotices() { return std::exchange(notices_, {}); }

void PortalHotKeys::Settle() {
  if (!gnome_ || !available_) return;
  if (answer_) TakeGnomeAnswer();
  if (binding_ || !settle_) return;
  settle_ = false;
  std::map<std::string, std::string> wanted;
  for (const HotKey& key : keys_) wanted[ShortcutId(key.token, 0)] = TriggerText(key.modifiers, key.vk);
  // The same ids keep GNOME's keys whatever the window asks: only another set of ids is bound anew,
  // or a key the user declined once the window asks for another.
  bool bind = wanted.size() != asked_.size();
  for (const auto& [id, trigger] : wanted) {
    const auto asked = asked_.find(id);
    bind = bind || asked == asked_.end() || (triggers_.count(id) == 0 && asked->second != trigger);
  }
  if (bind) {
    BindOnGnome();
  } else {
    TellGnomeKeys();
  }
}

void PortalHotKeys::BindOnGnome() {
  CloseSession();
  asked_.clear();
  triggers_.clear();
  if (keys_.empty()) return;
  Shortcuts shortcuts;
  for (const HotKey& key : keys_) {
    const auto name = names_.find({key.hwnd, key.id});
    const std::string trigger = TriggerText(key.modifiers, key.vk);
    const std::string id = ShortcutId(key.token, 0);
    shortcuts.push_back({id, name != names_.end() ? "Tapora: " + name->second : "Tapora: " + trigger, trigger});
    asked_[id] = trigger;
  }
  std::string why;
  // The same token each time: a later start gets GNOME's keys back with no dialog.
  Response created = bus_.Request(kInterface, "CreateSession", {}, {{"session_handle_token", std::string(kSessionToken)}},
                                  Quickly(), &why);
  const std::string* session = Get<std::string>(created.results, "session_handle");
  if (created.code == 0u && session != nullptr) {
    session_ = *session;
    // The first time GNOME asks the user, who may take long: the answer comes to Settle.
    binding_ = bus_.StartRequest(kInterface, "BindShortcuts", {{'o', session_}, {'a', "", shortcuts}, {'s', ""}}, {},
                                 [this](Response answer) { answer_ = std::move(answer); }, &why);
    if (binding_) return;
  }
  std::fprintf(stderr, "Tapora: hotkeys not bound: %s\n", why.empty() ? "CreateSession: refused" : why.c_str());
  TellGnomeKeys();
}

void PortalHotKeys::TakeGnomeAnswer() {
  answer_.reset();
  binding_.reset();
  triggers_.clear();
  settle_ = true;
  if (session_.empty()) return;
  // Its code is 2 even where GNOME bound the keys: the session's own list says what holds.
  std::string why;
  const Response listed = bus_.Request(kInterface, "ListShortcuts", {{'o', session_}}, {}, Quickly(), &why);
  if (const Shortcuts* list = Get<Shortcuts>(listed.results, "shortcuts")) {
    for (const Shortcut& s : *list) {
      if (!s.trigger.empty()) triggers_[s.id] = s.trigger;
    }
  } else {
    std::fprintf(stderr, "Tapora: GNOME did not list the hotkeys: %s\n", why.empty() ? "no answer" : why.c_str());
  }
}

void PortalHotKeys::TellGnomeKeys() {
  for (HotKey& key : keys_) {
    const auto found = triggers_.find(ShortcutId(key.token, 0));
    key.desktop = found != triggers_.end() ? ParseGnomeTrigger(found->second) : std::nullopt;
    std::string desktopKey;
    std::string told;  // empty: GNOME's key is the window's
    if (found == triggers_.end()) {
      told = "-";
    } else if (!key.desktop) {
      desktopKey = told = found->second;
    } else if (key.desktop->modifiers != key.modifiers || key.desktop->vk != key.vk) {
      desktopKey = key.desktop->label;
      told = desktopKey + "|" + TriggerText(key.modifiers, key.vk);
    }
    std::string& last = told_[{key.hwnd, key.id}];
    if (told == last) continue;
    last = told;
    if (told.empty()) continue;
    if (desktopKey.empty()) {
      std::fprintf(stderr, "Tapora: GNOME holds no key for hotkey %s\n", TriggerText(key.modifiers, key.vk).c_str());
    } else {
      std::fprintf(stderr, "Tapora: GNOME binds hotkey %s to %s\n", TriggerText(key.modifiers, key.vk).c_str(),
                   desktopKey.c_str());
    }
    notices_.push_back({key.hwnd, key.id, desktopKey});
  }
}

void PortalHotKeys::SetHeld(HotKey& key, bool held) {
  if (key.held == held) return;
  key.held = held;
  std::lock_guard lock(heldMu_);
  if (held) {
    heldKeys_.insert(key.vk);
  } else if (const auto it = heldKeys_.find(key.vk); it != heldKeys_.end()) {
    heldKeys_.erase(it);
  }
}

bool PortalHotKeys::KeyHeld(UINT vk) const {
  std::lock_guard lock(heldMu_);
  return heldKeys_.count(vk) != 0;
}

bool PortalHotKeys::AnyKeyHeld() const {
  std::lock_guard lock(heldMu_);
  return !heldKeys_.empty();
}

std::vector<PortalHotKeys::Hit> PortalHotKeys::TakeHits() { return std::exchange(hits_, {}); }

void PortalHotKeys::OnSignal(sd_bus_message* m, bool activated) {
  const char* session = nullptr;
  const char* id = nullptr;
  std::uint64_t timestamp = 0;
  if (sd_bus_message_read(m, "ost", &session, &id, &timestamp) < 0 || session == nullptr || id == nullptr) return;
  // The portal tells every client of every session's shortcut: only ours count.
  if (session_.empty() || session_ != session) return;
  const std::string shortcut = id;
  const auto it = std::find_if(keys_.begin(), keys_.end(),
                               [&](const HotKey& k) { return shortcut.rfind(k.token + "_k", 0) == 0; });
  if (it == keys_.end()) return;
  if (!activated) {
    SetHeld(*it, false);
    return;
  }
  // A held key fires again and again until it is let go: one press is one hotkey.
  if (it->held) return;
  SetHeld(*it, true);
  if (shortcut != ShortcutId(it->token, 0) && !it->extras) return;
  const UINT modifiers = it->desktop && it->desktop->vk != 0 ? it->desktop->modifiers : it->modifiers;
  const UINT vk = it->desktop && it->desktop->vk != 0 ? it->desktop->vk : it->vk;
  if (injecting_ && injecting_(modifiers, vk)) return;
  hits_.push_back({it->hwnd, it->id, it->modifiers, it->vk});
}

}  // namespace platform::portal
