"""Builds the vorlan extension over libvorlan, compiled from its sources.

libvorlan.a (CMake target vorlan_static) is built first and linked into the
extension, so the installed package needs no libvorlan on the system and
always matches the library it was built with. The library's sources are the
tree this folder belongs to or, in a source distribution, the copy of them
that sdist puts in its libvorlan/ folder.
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
# What of the CMake project the library's build reads: its top-level list,
# the cmake/ helpers and the library's own folders; a source distribution
# carries these in libvorlan/.
LIBRARY_PARTS = ["CMakeLists.txt", "cmake", "common", "dispatch", "include", "lib", "random", "scheme", "sha3"]
BUNDLED = HERE / "libvorlan"
# The project's root: the sdist's copy, else the CMake project this folder belongs to.
SOURCE = Path(os.environ.get("VORLAN_SOURCE_DIR", BUNDLED if (BUNDLED / "CMakeLists.txt").is_file() else HERE.parent))
SOURCE = SOURCE.resolve()
if not (SOURCE / "CMakeLists.txt").is_file():
    raise SystemExit(f"vorlan: no libvorlan sources at {SOURCE}: build from the source tree's python/ folder or "
                     "from the sdist, or set VORLAN_SOURCE_DIR to the tree")


def project_version() -> str:
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(vorlan VERSION ([0-9.]+)", text).group(1)


class build_with_libvorlan(build_ext):
    """Builds libvorlan.a with CMake, then the extension against it."""

    def run(self):
        build_dir = Path(self.build_temp).resolve() / "libvorlan"
        # The library alone: no other part of the project is needed, nor in an sdist there.
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVORLAN_BUILD_TESTS=OFF", "-DVORLAN_BUILD_PROGRAMS=OFF", "-DVORLAN_BUILD_BENCHMARKS=OFF",
                     "-DVORLAN_BUILD_TOOL=OFF", "-DVORLAN_BUILD_PROVIDER=OFF", "-DVORLAN_INSTALL=OFF"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "vorlan_static", "--parallel", jobs],
                       check=True)
        archive = build_dir / "lib" / "libvorlan.a"
        for ext in self.extensions:
            ext.extra_objects.append(str(archive))
        super().run()


class sdist_with_libvorlan(sdist):
    """Puts a copy of the library's sources in the distribution's libvorlan/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        target = Path(base_dir) / "libvorlan"
        for part in LIBRARY_PARTS:
            source = SOURCE / part
            if source.is_dir():
                shutil.copytree(source, target / part, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
            else:
                target.mkdir(parents=True, exist_ok=True)
                shutil.copy2(source, target / part)


extension = Pybind11Extension(
    "vorlan._vorlan",
    sorted(str(p.relative_to(HERE)) for p in (HERE / "src").glob("*.cpp")),
    include_dirs=[str(SOURCE / "include"), str(SOURCE)],
    depends=sorted(str(p.relative_to(HERE)) for p in (HERE / "src").glob("*.hpp")) + ["src/exports.map", str(SOURCE / "lib" / "sets.hpp")],
    libraries=["pthread"],
    cxx_std=20,
    extra_compile_args=["-Wall", "-Wextra"],
    # -z now: no lazy binding's resolver saves the registers on the stack (see the CMake build).
    extra_link_args=[f"-Wl,--version-script={HERE / 'src' / 'exports.map'}", "-Wl,-z,now", "-Wl,-z,relro"],
)

setup(
    name="vorlan",
    version=project_version(),
    description="Vorlan post-quantum signatures: Python bindings of libvorlan",
    long_description=(HERE / "README.md").read_text(),
    long_description_content_type="text/markdown",
    packages=["vorlan"],
    package_data={"vorlan": ["py.typed", "*.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": build_with_libvorlan, "sdist": sdist_with_libvorlan},
    python_requires=">=3.9",
    zip_safe=False,
)
