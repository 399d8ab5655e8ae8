/*
 * Keeps dialog templates, strings and images by id in one registry, built at its first use. One
 * mutex guards the three maps, and registering an id again replaces what it held.
 */
#include "framework/resources.h"

#include <map>
#include <mutex>

namespace {
struct Registry {
  std::mutex mu;
  std::map<int, DialogTemplate> dialogs;
  std::map<UINT, std::string> strings;
  std::map<int, ImageResource> images;
};
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

void RegisterDialogTemplate(DialogTemplate tmpl) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  const int id = tmpl.id;
  r.dialogs.insert_or_assign(id, std::move(tmpl));
}

// The pointer outlives the lock because map nodes do not move and nothing here erases one.
// Registering the same id again would change the template under its reader, so registration has to
// be over before lookups start.
const DialogTemplate* FindDialogTemplate(int id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.dialogs.find(id);
  return it == r.dialogs.end() ? nullptr : &it->second;
}

void RegisterString(UINT id, std::string text) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.strings.insert_or_assign(id, std::move(text));
}

std::string LoadStringResource(UINT id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.strings.find(id);
  return it == r.strings.end() ? std::string() : it->second;
}

void RegisterImage(ImageResource image) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  const int id = image.id;
  r.images.insert_or_assign(id, std::move(image));
}

const ImageResource* FindImage(int id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.images.find(id);
  return it == r.images.end() ? nullptr : &it->second;
}
