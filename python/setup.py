"""Builds the vorlan extension over libvorlan, compiled from this source tree.

libvorlan.a (CMake target vorlan_static) is built first and linked into the
extension, so the installed package needs no libvorlan on the system and
always matches the library of the tree it was built from.
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
# The project's root: the CMake project this folder belongs to.
SOURCE = Path(os.environ.get("VORLAN_SOURCE_DIR", HERE.parent)).resolve()


def project_version() -> str:
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(vorlan VERSION ([0-9.]+)", text).group(1)


class build_with_libvorlan(build_ext):
    """Builds libvorlan.a with CMake, then the extension against it."""

    def run(self):
        build_dir = Path(self.build_temp).resolve() / "libvorlan"
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVORLAN_BUILD_TESTS=OFF"]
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


extension = Pybind11Extension(
    "vorlan._vorlan",
    sorted(str(p.relative_to(HERE)) for p in (HERE / "src").glob("*.cpp")),
    include_dirs=[str(SOURCE / "include"), str(SOURCE)],
    depends=sorted(str(p.relative_to(HERE)) for p in (HERE / "src").glob("*.hpp")) + ["src/exports.map", str(SOURCE / "lib" / "sets.hpp")],
    libraries=["pthread"],
    cxx_std=20,
    extra_compile_args=["-Wall", "-Wextra"],
    extra_link_args=[f"-Wl,--version-script={HERE / 'src' / 'exports.map'}"],
)

setup(
    name="vorlan",
    version=project_version(),
    description="Vorlan post-quantum signatures: Python bindings of libvorlan",
    packages=["vorlan"],
    package_data={"vorlan": ["py.typed", "*.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": build_with_libvorlan},
    python_requires=">=3.9",
    zip_safe=False,
)
