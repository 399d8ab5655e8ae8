#!/usr/bin/python3
"""What is on a headless GNOME's screen, read through mutter's own screen cast (which asks no one):
one frame of the area given, through GStreamer's pipewiresrc.

    screen_pixels.py X Y WIDTH HEIGHT [--png FILE] [--at PX,PY]...

Prints "frame FORMAT WIDTHxHEIGHT MS" (the caps of the first frame and the milliseconds from the
recording's start to it), then "pixel PX,PY RRGGBB" for each --at point (relative to X,Y).
Exit status: 0 with a frame, 1 when none came within 10 s.
"""
import argparse
import sys
import time

import dbus
import dbus.mainloop.glib
import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

SERVICE = "org.gnome.Mutter.ScreenCast"


def main():
    parser = argparse.ArgumentParser()
    for name in ("x", "y", "width", "height"):
        parser.add_argument(name, type=int)
    parser.add_argument("--png")
    parser.add_argument("--at", action="append", default=[])
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    Gst.init(None)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    cast = bus.get_object(SERVICE, "/org/gnome/Mutter/ScreenCast")
    session_path = cast.CreateSession({}, dbus_interface=SERVICE)
    session = dbus.Interface(bus.get_object(SERVICE, session_path), SERVICE + ".Session")
    # cursor-mode 0: hidden, so that the picture is the windows' alone.
    stream_path = session.RecordArea(args.x, args.y, args.width, args.height,
                                     {"cursor-mode": dbus.UInt32(0)})
    node = {}

    def added(node_id):
        node["id"] = int(node_id)
        loop.quit()

    bus.add_signal_receiver(added, "PipeWireStreamAdded", SERVICE + ".Stream", SERVICE, stream_path)
    started = time.monotonic()
    session.Start()
    GLib.timeout_add(10000, loop.quit)
    loop.run()
    if "id" not in node:
        print("no stream", file=sys.stderr)
        return 1
    pipeline = Gst.parse_launch(
        "pipewiresrc path=%d always-copy=true ! videoconvert ! video/x-raw,format=RGB ! appsink name=sink "
        "max-buffers=1 drop=true sync=false" % node["id"])
    pipeline.set_state(Gst.State.PLAYING)
    sample = pipeline.get_by_name("sink").emit("try-pull-sample", 10 * Gst.SECOND)
    elapsed = (time.monotonic() - started) * 1000
    pipeline.set_state(Gst.State.NULL)
    session.Stop()
    if sample is None:
        print("no frame", file=sys.stderr)
        return 1
    caps = sample.get_caps().get_structure(0)
    width, height = caps.get_value("width"), caps.get_value("height")
    buffer = sample.get_buffer()
    ok, info = buffer.map(Gst.MapFlags.READ)
    data = bytes(info.data)
    buffer.unmap(info)
    stride = len(data) // height
    print("frame %s %dx%d %.0f" % (caps.get_value("format"), width, height, elapsed))
    for point in args.at:
        px, py = (int(v) for v in point.split(","))
        offset = py * stride + px * 3
        print("pixel %d,%d %02x%02x%02x" % (px, py, data[offset], data[offset + 1], data[offset + 2]))
    if args.png:
        with open(args.png + ".ppm", "wb") as out:
            out.write(b"P6 %d %d 255\n" % (width, height))
            for row in range(height):
                out.write(data[row * stride:row * stride + width * 3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
