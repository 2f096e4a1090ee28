"""The Linux bundle's library check, on the bundle itself and on stand-in modules that each
carry one fault a build can slip in (tests/packaging/CMakeLists.txt builds them)."""
import os
import re
import subprocess
import unittest

CHECK = os.environ["LUMO_CHECK_LIBRARIES"]
FIXTURES = os.environ["LUMO_FIXTURES"]

# module, the faults it must be reported for: each is found on a line of the report, and each
# line of the report is one of them (a codec linked in whole exports dozens of its symbols).
CASES = [
    (os.environ["LUMO_BUNDLE_MODULE"], []),
    (f"{FIXTURES}/lumo_fixture_clean.so", []),
    (f"{FIXTURES}/lumo_fixture_system_jpeg.so", [r"needs libjpeg\.so\.62, "]),
    (f"{FIXTURES}/lumo_fixture_glibc_236.so", [r"needs GLIBC_2\.36 of libc\.so\.6, newer than GLIBC_2\.35$"]),
    (f"{FIXTURES}/lumo_fixture_exported_jpeg.so", [r"exports jpeg_std_error, ", r"exports j\w+, "]),
]


class CheckLibraries(unittest.TestCase):
    def test_each_module_is_reported_for_its_faults_and_only_those(self):
        for module, expected in CASES:
            with self.subTest(module=os.path.basename(module)):
                result = subprocess.run([CHECK, module], capture_output=True, text=True)
                faults = [line.removeprefix(f"{module}: ") for line in result.stdout.splitlines()]
                self.assertEqual(result.returncode, 1 if expected else 0, result.stdout + result.stderr)
                for pattern in expected:
                    self.assertTrue(any(re.search(pattern, fault) for fault in faults),
                                    f"no fault matching {pattern} in:\n{result.stdout}")
                for fault in faults:
                    self.assertTrue(any(re.search(pattern, fault) for pattern in expected), fault)


if __name__ == "__main__":
    unittest.main()
