"""The program's clicks on mutter with two monitors, as the KWin ones (tests/e2e/kde/test_kde_clicks.py):
at the pointer on either monitor once per interval until Stop, at the fixed point's default (the
layout's top-left pixel), and a sequence loaded through the window playing its clicks in order on
both monitors; every point clear of the program's window in the middle of output 0."""

import unittest

from gnome_program import MutterProgramTestCase
import test_kde_clicks


class GnomeClickTest(MutterProgramTestCase, test_kde_clicks.ClickTest):
    FIRST_SPOT = (150, 220)


if __name__ == "__main__":
    unittest.main()
