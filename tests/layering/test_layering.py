"""The system's code stays above the framework and platform layers (check_layering.py)."""
import os
import tempfile
import unittest

import check_layering

SRC = os.environ.get("TAPORA_SRC", os.path.join(os.path.dirname(__file__), "..", "..", "src"))

# A small tree like ours: a public framework header, and backend headers behind it.
TREE = {
    "framework/afx.h": '#include "framework/dialog.h"\n',
    "framework/dialog.h": "#include <string>\n",
    "framework/backend.h": "#include <functional>\n",
    "framework/qt/qt_view.h": "#include <QWidget>\n",
    "platform/input.h": "#include <cstdint>\n",
    "platform/x11/x11_display.h": "#include <X11/Xlib.h>\n",
    "platform/wayland_client/wl_connection.h": "#include <cstdint>\n",
    "platform/desktop/backend_table.h": '#include "platform/input.h"\n',
    "ui/dlg.h": '#include "framework/afx.h"\n#include "platform/input.h"\n',
}


class TheTreeTest(unittest.TestCase):
    def test_system_code_includes_no_toolkit_x11_or_backend_header(self):
        self.assertEqual(check_layering.check(SRC), [])


class CheckerTest(unittest.TestCase):
    def faults(self, extra):
        with tempfile.TemporaryDirectory() as src:
            for rel, text in {**TREE, **extra}.items():
                os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
                with open(os.path.join(src, rel), "w") as f:
                    f.write(text)
            return check_layering.check(src)

    def test_public_headers_and_the_standard_library_pass(self):
        self.assertEqual(self.faults({"engine/loop.cpp": '#include "ui/dlg.h"\n#include <vector>\n'}), [])

    def test_a_forbidden_include_is_reported_with_its_path(self):
        cases = [
            ({"ui/a.cpp": "#include <X11/Xlib.h>\n"}, "ui/a.cpp: includes <X11/Xlib.h>"),
            ({"engine/a.cpp": "#include <QWidget>\n"}, "engine/a.cpp: includes <QWidget>"),
            ({"res/a.cpp": "#  include <xcb/xcb.h>\n"}, "res/a.cpp: includes <xcb/xcb.h>"),
            ({"app/a.h": '#include "framework/backend.h"\n'}, 'app/a.h: includes "framework/backend.h"'),
            ({"storage/a.cpp": '#include "platform/x11/x11_display.h"\n'}, "storage/a.cpp: includes"),
            ({"engine/a.cpp": '#include "platform/wayland_client/wl_connection.h"\n'}, "engine/a.cpp: includes"),
            ({"ui/a.cpp": '#include "platform/desktop/backend_table.h"\n'}, "ui/a.cpp: includes"),
            # A backend the checker was never told of.
            ({"sequence/a.cpp": '#include "platform/newcomer/newcomer.h"\n', "platform/newcomer/newcomer.h": ""},
             'sequence/a.cpp: includes "platform/newcomer/newcomer.h"'),
            ({"dialogs/a.h": '#include "X11/Xlib.h"\n'}, "not in the source tree"),
            # A public header that leaks a backend one.
            ({"framework/afx.h": '#include "framework/qt/qt_view.h"\n'},
             'ui/dlg.h -> framework/afx.h: includes "framework/qt/qt_view.h"'),
        ]
        for extra, expected in cases:
            with self.subTest(extra=extra):
                faults = self.faults(extra)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])


if __name__ == "__main__":
    unittest.main()
