#!/usr/bin/env python3
"""Runs Python unittest modules, as `python3 -m unittest -v NAME...` does, from the current folder,
and fails when no test ran: unittest itself (before Python 3.12) exits 0 when it finds none, so a
renamed class or a module emptied by mistake would pass.
  tools/run-unittest.py NAME...   (module, class or test names)"""

import os
import sys
import unittest


def main(names):
    if not names:
        print(__doc__.splitlines()[-1].strip(), file=sys.stderr)
        return 2
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    ran = result.testsRun - len(result.skipped)
    if ran == 0:
        print(f"run-unittest: no test ran in {' '.join(names)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
