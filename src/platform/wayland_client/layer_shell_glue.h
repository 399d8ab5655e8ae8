/* The layer-shell requests the overlays use, in C: the generated header names a parameter
 * "namespace", which C++ cannot compile. */
#pragma once
#include <stdint.h>

struct wl_interface;
struct wl_output;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

#ifdef __cplusplus
extern "C" {
#endif

const struct wl_interface* tapora_layer_shell_interface(void);
void tapora_layer_shell_destroy(struct zwlr_layer_shell_v1* shell);

/* A transparent-to-the-layout overlay: layer overlay, anchored to every edge, over exclusive zones,
 * without keyboard focus, sized by the compositor. Its events go to the two functions below. */
struct zwlr_layer_surface_v1* tapora_overlay_create(struct zwlr_layer_shell_v1* shell, struct wl_surface* surface,
                                                    struct wl_output* output, void* data);
void tapora_overlay_ack_configure(struct zwlr_layer_surface_v1* overlay, uint32_t serial);
void tapora_overlay_destroy(struct zwlr_layer_surface_v1* overlay);

/* Defined by the C++ side. */
void tapora_overlay_configured(void* data, uint32_t serial, uint32_t width, uint32_t height);
void tapora_overlay_closed(void* data);

#ifdef __cplusplus
}
#endif
