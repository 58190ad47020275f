# The extension is built by CMake, so that its C++ sources, flags and
# libraries are those of the command line's build (the version too, read
# from the top CMakeLists.txt). pyproject.toml holds the rest.
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        return re.search(r"project\(zemtools VERSION ([0-9.]+)", cmake_lists.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DZEM_PYTHON=ON",
                     "-DZEM_TESTS=OFF", "-DPython_EXECUTABLE=" + sys.executable]
        subprocess.run(configure, check=True)
        jobs = str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", build, "--target", "zemtools_core", "-j", jobs], check=True)
        built = os.path.join(build, "python", "zemtools", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    ext_modules=[Extension("zemtools._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the CMake build folders (build*/ is ignored), not inside build/.
    options={"build": {"build_base": "build-python"}},
)
