#!/usr/bin/env python3
"""The include check on small trees: each wrong include is caught, the
allowed ones pass."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_layers  # noqa: E402


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def offences(self, files):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            return check_layers.check(root)

    def test_wrong_includes_are_caught(self):
        # (file, include, words of the reason)
        cases = [
            ("controller/Device.cpp", '"shell/MainForm.h"', "controller may not use shell"),
            ("protocol/Family.h", '"controller/HidReports.h"', "protocol may not use controller"),
            ("parameters/Table.cpp", '"parameter_window/DeviceParameters.h"', "parameters may not use parameter_window"),
            ("simulator/Ep0.cpp", '"controller/HidReports.h"', "simulator may not use controller"),
            ("touch_utility/Modes.cpp", '"parameters/Parameters.h"', "touch_utility may not use parameters"),
            ("platform/hid/Services.cpp", '"platform/linux/LinuxHid.h"', "backend registry"),
            ("platform/text/Utf.cpp", '"protocol/Family.h"', "platform core uses nothing"),
            ("platform/input/Pointer.cpp", '"platform/qt/QtDispatcher.h"', "Qt adapters"),
            ("shell/MainForm.cpp", '"platform/qt/QtPrompts.h"', "Qt adapters"),
            ("shell/MainForm.cpp", "<QWidget>", "Qt only"),
            ("controller/Device.cpp", '"platform/tests/ScratchDir.h"', "test helpers"),
            ("controller/Device.cpp", '"simulator/SimController.h"', "controller may not use simulator"),
            ("misc/speed.cpp", '"platform/Clock.h"', "not in the layer table"),
        ]
        for src, inc, why in cases:
            with self.subTest(src=src, inc=inc):
                found = self.offences({src: "// the include below is the only one\n#include %s\n" % inc})
                self.assertEqual(len(found), 1, found)
                self.assertIn(src + ":2:", found[0])
                self.assertIn(why, found[0])

    def test_allowed_includes_pass(self):
        files = {
            "platform/hid/Services.cpp": '#include "platform/hid/HidBus.h"\n#include "platform/text/Utf.h"\n',
            "platform/linux/Register.cpp": '#include "platform/hid/HidBus.h"\n#include "platform/linux/LinuxHid.h"\n',
            "protocol/Bytes.h": '#include "platform/Files.h"\n',
            "editors/Editor.cpp": '#include "shell/MainForm.h"\n#include "protocol/Family.h"\n',
            "parameter_window/qt/View.cpp": '#include <QTableView>\n#include "platform/qt/QtPrompts.h"\n',
            "shell/app/main.cpp": '#include <QApplication>\n#include "platform/qt/QtDispatcher.h"\n',
            "controller/tests/device_test.cpp": '#include "simulator/SimController.h"\n#include "platform/tests/ScratchDir.h"\n',
            "simulator/tests/host_test.cpp": '#include "controller/BrisvaneDevice.h"\n',
            "touch_utility/Emulation.cpp": '#include "platform/input/Pointer.h"\n#include "protocol/Bytes.h"\n',
            "platform/linux/tests/linux_test.cpp": '#include "platform/linux/LinuxHid.h"\n',
            "tools/make_template.cpp": '#include "parameters/ConfigDocument.h"\n',
            "parameters/tests/rows_test.cpp": '#include "document_test_support.h"\n',
        }
        self.assertEqual(self.offences(files), [])

    def test_the_program_fails_on_a_wrong_include(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"protocol/Bytes.h": '#include "shell/MainForm.h"\n'})
            self.assertEqual(check_layers.main(["check_layers.py", root]), 1)
            make_tree(root, {"protocol/Bytes.h": '#include "platform/Files.h"\n'})
            self.assertEqual(check_layers.main(["check_layers.py", root]), 0)


if __name__ == "__main__":
    unittest.main()
