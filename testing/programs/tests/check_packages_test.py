#!/usr/bin/python3
"""tools/check-packages on fixture build folders: a file read from a package outside the list
fails the check, naming the package and the file; the same folder passes with the package
listed. Arguments: the check script and the tree's install-deps."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK, INSTALL_DEPS = sys.argv[1], sys.argv[2]
REGEX_CMAKE = "/usr/lib/x86_64-linux-gnu/cmake/boost_regex-1.74.0/boost_regex-config.cmake"


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Fixture:
    """A ninja build folder of one C object including a header, regenerated from one CMake file."""

    def __init__(self, folder, header, cmake_input):
        self.folder = folder
        write(os.path.join(folder, "t.c"), f"#include <stdio.h>\n#include <{header}>\nint main(void) {{ return 0; }}\n")
        write(os.path.join(folder, "build.ninja"),
              "rule cc\n  command = cc -MD -MF $out.d -c $in -o $out\n  deps = gcc\n  depfile = $out.d\n"
              "rule RERUN_CMAKE\n  command = touch $out\n  generator = 1\n"
              f"build t.o: cc {folder}/t.c\n"
              f"build build.ninja: RERUN_CMAKE | {cmake_input}\n")
        subprocess.run(["ninja", "-C", folder], check=True, capture_output=True)


def package_list(folder, packages):
    path = os.path.join(folder, "install-deps")
    write(path, "packages=(\n  # fixture\n  " + " ".join(packages) + "\n)\n")
    return path


def check(build, packages_file, programs_lines=""):
    programs = os.path.join(build, "programs.list")
    write(programs, programs_lines)
    return subprocess.run(["/usr/bin/python3", CHECK, "--build", build, "--list", packages_file,
                           "--programs", programs], capture_output=True, text=True)


def listed_without(package):
    text = open(INSTALL_DEPS, encoding="utf-8").read()
    return text.replace(f"  {package}\n", "\n")


class CheckPackages(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_header_of_an_unlisted_package_fails_naming_it(self):
        Fixture(self.folder, "jpeglib.h", REGEX_CMAKE)
        result = check(self.folder, package_list(self.folder, ["build-essential", "ninja-build", "libboost-regex-dev"]))
        self.assertEqual(result.returncode, 1, result.stderr)
        # One file of the package is named: the first of its headers the object read.
        self.assertRegex(result.stderr, r"libjpeg62-turbo-dev is not installed by \S+ \(the build read "
                                        r"/usr/include/(\S+/)?j\w+\.h\)")
        listed = check(self.folder, package_list(self.folder, ["build-essential", "libjpeg-dev", "libboost-regex-dev"]))
        self.assertEqual(listed.returncode, 0, listed.stderr)

    def test_cmake_file_of_the_regex_package_fails_without_it(self):
        Fixture(self.folder, "stdio.h", REGEX_CMAKE)
        without = os.path.join(self.folder, "install-deps")
        write(without, listed_without("libboost-regex-dev"))
        result = check(self.folder, without)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"libboost-regex1.74-dev is not installed by {without} (the build read {REGEX_CMAKE})",
                      result.stderr)
        self.assertEqual(check(self.folder, INSTALL_DEPS).returncode, 0)

    def test_programs_and_modules_of_the_list(self):
        Fixture(self.folder, "stdio.h", REGEX_CMAKE)
        result = check(self.folder, INSTALL_DEPS,
                       "program ffmpeg ffmpeg\nprogram kestra-no-such-program kestra-pkg\n"
                       "module kestra_no_such_module kestra-py\nmodule json python3\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("program kestra-no-such-program is missing: add kestra-pkg to tools/install-deps", result.stderr)
        self.assertIn("Python module kestra_no_such_module is missing: add kestra-py", result.stderr)
        self.assertNotIn("ffmpeg", result.stderr)
        self.assertNotIn("json", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
