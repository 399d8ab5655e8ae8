// The choice of backend, made once at start-up before the window system starts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop.h"
#include "platform/desktop/backend_list.h"
#include "platform/desktop/chosen_backend.h"

namespace platform {
namespace {

const desktop::BackendTable* g_chosen = nullptr;
bool g_closed = false;

// The name an earlier release knew the wlroots backend by.
std::string CurrentName(const std::string& name) { return name == "wayland" ? "wlroots" : name; }

const desktop::BackendTable* Named(const std::string& name) {
  for (const desktop::BackendTable* table : desktop::Backends()) {
    if (CurrentName(name) == table->name) return table;
  }
  return nullptr;
}

std::string Names() {
  std::string names;
  for (const desktop::BackendTable* table : desktop::Backends()) {
    if (!names.empty()) names += ", ";
    names += table->name;
  }
  return names;
}

bool Open(const desktop::BackendTable& table, std::string* why) {
  if (!table.Probe(why) || !table.Open(why)) return false;
  g_chosen = &table;
  return true;
}

}  // namespace

bool OpenDesktop(std::string* why) {
  std::string reason;
  if (const char* forced = std::getenv("TAPORA_BACKEND"); forced != nullptr && *forced != '\0') {
    const desktop::BackendTable* table = Named(forced);
    if (table == nullptr) {
      reason = "TAPORA_BACKEND must be one of " + Names() + ", not \"" + forced + "\"";
    } else if (Open(*table, &reason)) {
      return true;
    }
  } else {
    for (const desktop::BackendTable* table : desktop::Backends()) {
      reason.clear();
      if (!table->Probe(&reason)) continue;
      if (table->Open(&reason)) {
        g_chosen = table;
        return true;
      }
      // Could run here, and was turned away: the user is told why before the next one is tried.
      std::fprintf(stderr, "Tapora: %s: %s\n", table->name, reason.c_str());
    }
  }
  if (why != nullptr) *why = reason;
  return false;
}

void CloseDesktop() {
  if (g_chosen == nullptr || g_closed) return;
  g_closed = true;
  g_chosen->Close();
}

namespace desktop {

const BackendTable& Chosen() { return g_chosen != nullptr ? *g_chosen : BeforeChoice(); }

}  // namespace desktop
}  // namespace platform
