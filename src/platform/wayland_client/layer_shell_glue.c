#include "platform/wayland_client/layer_shell_glue.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

static void configure(void* data, struct zwlr_layer_surface_v1* overlay, uint32_t serial, uint32_t width,
                      uint32_t height) {
  (void)overlay;
  tapora_overlay_configured(data, serial, width, height);
}

static void closed(void* data, struct zwlr_layer_surface_v1* overlay) {
  (void)overlay;
  tapora_overlay_closed(data);
}

static const struct zwlr_layer_surface_v1_listener listener = {configure, closed};

const struct wl_interface* tapora_layer_shell_interface(void) { return &zwlr_layer_shell_v1_interface; }

void tapora_layer_shell_destroy(struct zwlr_layer_shell_v1* shell) { zwlr_layer_shell_v1_destroy(shell); }

struct zwlr_layer_surface_v1* tapora_overlay_create(struct zwlr_layer_shell_v1* shell, struct wl_surface* surface,
                                                    struct wl_output* output, void* data) {
  struct zwlr_layer_surface_v1* overlay =
      zwlr_layer_shell_v1_get_layer_surface(shell, surface, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tapora-pointer");
  zwlr_layer_surface_v1_add_listener(overlay, &listener, data);
  zwlr_layer_surface_v1_set_anchor(overlay, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_exclusive_zone(overlay, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(overlay, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  zwlr_layer_surface_v1_set_size(overlay, 0, 0);
  return overlay;
}

void tapora_overlay_ack_configure(struct zwlr_layer_surface_v1* overlay, uint32_t serial) {
  zwlr_layer_surface_v1_ack_configure(overlay, serial);
}

void tapora_overlay_destroy(struct zwlr_layer_surface_v1* overlay) { zwlr_layer_surface_v1_destroy(overlay); }
