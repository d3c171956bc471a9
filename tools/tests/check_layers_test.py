#!/usr/bin/env python3
"""The include check on small trees: each wrong include is caught in every
spelling, the allowed ones pass, build trees are skipped, and the
libraries' links follow the same table."""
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
            ("platform/text/Utf.cpp", '"parameters/Parameters.h"', "platform may not use parameters"),
            ("platform/input/Pointer.cpp", '"platform/qt/QtDispatcher.h"', "Qt adapters"),
            ("shell/MainForm.cpp", '"platform/qt/QtPrompts.h"', "Qt adapters"),
            ("shell/MainForm.cpp", "<QWidget>", "Qt only"),
            ("controller/Device.cpp", '"platform/tests/ScratchDir.h"', "test helpers"),
            ("controller/Device.cpp", '"simulator/SimController.h"', "controller may not use simulator"),
            ("misc/speed.cpp", '"platform/Clock.h"', "not in the layer table"),
            # protocol/ is the ground floor: it uses nothing of the project.
            ("protocol/Bytes.h", '"platform/Files.h"', "protocol may not use platform"),
            ("platform/linux/Hid.cpp", '"parameters/Parameters.h"', "only the platform core and protocol"),
            # The same wrong include in the other spellings a compiler takes.
            ("controller/Device.cpp", '"controller/../shell/MainForm.h"', "controller may not use shell"),
            ("controller/Device.cpp", '"../shell/MainForm.h"', "controller may not use shell"),
            ("controller/Device.cpp", '"./../shell//MainForm.h"', "controller may not use shell"),
            ("controller/Device.cpp", "<shell/MainForm.h>", "controller may not use shell"),
            ("controller/Device.cpp", "<controller/../shell/MainForm.h>", "controller may not use shell"),
        ]
        for src, inc, why in cases:
            with self.subTest(src=src, inc=inc):
                # The target exists, as it would in a tree that compiles.
                found = self.offences({src: "// the include below is the only one\n#include %s\n" % inc,
                                       "shell/MainForm.h": "#pragma once\n"})
                self.assertEqual(len(found), 1, found)
                self.assertIn(src + ":2:", found[0])
                self.assertIn(why, found[0])

    def test_allowed_includes_pass(self):
        files = {
            "platform/hid/Services.cpp": '#include "platform/hid/HidBus.h"\n#include "platform/text/Utf.h"\n',
            "platform/linux/Register.cpp": '#include "platform/hid/HidBus.h"\n#include "platform/linux/LinuxHid.h"\n',
            "protocol/Family.h": '#include "protocol/Bytes.h"\n#include <cstdint>\n',
            "platform/Ini.cpp": '#include "protocol/Bytes.h"\n#include "platform/Files.h"\n',
            "platform/linux/Descriptor.cpp": '#include "protocol/Reports.h"\n',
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

    def test_build_trees_are_skipped_whatever_their_name(self):
        generated = '#include <QWidget>\n#include "shell/MainForm.h"\n'
        files = {
            "out-asan/CMakeCache.txt": "",
            "out-asan/controller/moc_Device.cpp": generated,
            "build/release/CMakeCache.txt": "",
            "build/release/gen.cpp": generated,
        }
        self.assertEqual(self.offences(files), [])
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"elsewhere/controller/gen.cpp": generated})
            skipped = os.path.join(root, "elsewhere")
            self.assertEqual(check_layers.check(root, [skipped]), [])
            self.assertNotEqual(check_layers.check(root), [])

    def test_library_links_follow_the_table(self):
        def tree(editors_deps, editors_includes):
            return {
                "shell/CMakeLists.txt": "kvx_library(kvx_shell DEPS kvx_controller)\n",
                "shell/Main.cpp": '#include "controller/Device.h"\n',
                "controller/CMakeLists.txt": "kvx_library(kvx_controller SUBDIRS flash DEPS kvx_protocol)\n",
                "controller/flash/Flash.cpp": '#include "protocol/Bytes.h"\n',
                "controller/tests/t.cpp": '#include "simulator/Sim.h"\n',
                "protocol/CMakeLists.txt": "kvx_library(kvx_protocol)\n",
                "editors/CMakeLists.txt": "kvx_library(kvx_editors\n  DEPS %s)\n" % editors_deps,
                "editors/Editor.cpp": "".join('#include "%s"\n' % i for i in editors_includes),
                # Tests and windows are not the library's files.
                "editors/tests/e.cpp": '#include "shell/Main.h"\n',
            }

        ok = self.offences(tree("kvx_controller", ["controller/Device.h", "protocol/Family.h"]))
        self.assertEqual(ok, [])
        cases = [
            # (links, includes, words of the reason)
            ("kvx_shell kvx_controller", ["controller/Device.h"], "links shell, which nothing of editors/ includes"),
            ("kvx_protocol", ["controller/Device.h", "protocol/Family.h"], "includes controller/ but does not link it"),
        ]
        for deps, incs, why in cases:
            with self.subTest(deps=deps):
                found = self.offences(tree(deps, incs))
                self.assertEqual(len(found), 1, found)
                self.assertIn("editors/CMakeLists.txt", found[0])
                self.assertIn(why, found[0])
        upward = {
            "protocol/CMakeLists.txt": "kvx_library(kvx_protocol DEPS kvx_platform)\n",
            "protocol/Bytes.h": "",
            "platform/CMakeLists.txt": "kvx_library(kvx_platform)\n",
        }
        found = self.offences(upward)
        self.assertTrue(any("kvx_protocol links platform: protocol may not use platform" in f for f in found), found)

    def test_the_program_fails_on_a_wrong_include(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"protocol/Bytes.h": '#include "shell/MainForm.h"\n'})
            self.assertEqual(check_layers.main(["check_layers.py", root]), 1)
            make_tree(root, {"protocol/Bytes.h": '#include "protocol/Family.h"\n'})
            self.assertEqual(check_layers.main(["check_layers.py", root]), 0)


if __name__ == "__main__":
    unittest.main()
