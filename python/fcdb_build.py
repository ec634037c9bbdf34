"""The build of the fcdb package: a PEP 517 build backend of its own.

CMake builds the native module (python/src/module.cpp over the host core),
the filter and the stand-ins of the libraries it needs from the repository's
sources, and installs them into the package folder ``fcdb/``; the wheel and
the source archive are then written with the standard library alone. So
``pip install --no-build-isolation ./python`` needs only an interpreter with
its headers, CMake, a C++ compiler and Debian's pybind11-dev: no setuptools,
no wheel, no package index.

Where the C++ sources are: in a clone, the repository around this folder; in
a source archive, its folder ``source/``, which build_sdist fills with the
parts of the repository the build needs (SOURCE_PARTS).
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile
from pathlib import Path
from typing import Dict, Iterator, List, Optional, Tuple

HERE = Path(__file__).resolve().parent
# What the CMake build of the package needs from the repository.
SOURCE_PARTS = ("CMakeLists.txt", "cmake", "include", "format", "src", "platform", "host", "tools",
                "python/CMakeLists.txt", "python/src")
# This folder's part of a source archive.
PACKAGE_PARTS = ("pyproject.toml", "fcdb_build.py", "README.md", "fcdb", "tests")
# Left out of a source archive wherever they are.
JUNK = re.compile(r"(^|/)(__pycache__|build|\.pytest_cache)(/|$)|\.(so|pyc|dll)$")
# The wheel's files have a fixed date (the earliest a zip can hold), so that
# the same build gives the same wheel.
ZIP_DATE = (1980, 1, 1, 0, 0, 0)


def _source_root() -> Path:
    packed = HERE / "source"
    return packed if (packed / "CMakeLists.txt").is_file() else HERE.parent


def _version() -> str:
    """The project's version, as the top-level CMakeLists.txt gives it."""
    text = (_source_root() / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(fcdb VERSION ([0-9.]+)", text)
    if not found:
        raise RuntimeError("no version in the project() of CMakeLists.txt")
    return found.group(1)


def _metadata(version: str) -> str:
    """The core metadata (METADATA, PKG-INFO) from pyproject.toml's [project]."""
    with open(HERE / "pyproject.toml", "rb") as f:
        project = tomllib.load(f)["project"]
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
        f"License: {project['license']['text']}",
    ]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    readme = HERE / project["readme"]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + readme.read_text(encoding="utf-8")


def _wheel_tag() -> str:
    """interpreter-abi-platform of this interpreter, e.g. cp311-cp311-linux_x86_64."""
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    if sys.implementation.name != "cpython":
        raise RuntimeError("the fcdb module is built for CPython only")
    soabi = sysconfig.get_config_var("SOABI") or ""   # cpython-311-x86_64-linux-gnu
    abi = "cp" + soabi.split("-")[1] if soabi.startswith("cpython-") else interpreter
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{abi}-{platform}"


def _build_folder() -> Path:
    """In a clone, a folder of the repository's build/ (one per interpreter);
    in an unpacked source archive, its own build/."""
    root = _source_root()
    base = root / "build" if root == HERE.parent else HERE / "build"
    which = hashlib.sha256(sys.executable.encode()).hexdigest()[:8]
    return base / f"python-{sys.implementation.cache_tag}-{which}"


def _cmake(*args: str) -> None:
    command = ["cmake", *args]
    print("fcdb_build:", " ".join(command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True, stdout=sys.stderr)


def _build_package(into: Path) -> None:
    """Builds the native parts and gathers the whole package into `into`/fcdb."""
    build = _build_folder()
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(6, os.cpu_count() or 1))
    _cmake("-S", str(_source_root()), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DFCDB_TESTS=OFF",
           "-DFCDB_TOOLS=OFF", "-DFCDB_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}")
    _cmake("--build", str(build), "--parallel", jobs)
    _cmake("--install", str(build), "--component", "python", "--prefix", str(into), "--strip")
    for f in (HERE / "fcdb").iterdir():
        if f.suffix in (".py", ".pyi") or f.name == "py.typed":
            shutil.copy2(f, into / "fcdb" / f.name)


def _dist_info(version: str, tag: str) -> Dict[str, bytes]:
    name = f"fcdb-{version}.dist-info"
    wheel = f"Wheel-Version: 1.0\nGenerator: fcdb_build\nRoot-Is-Purelib: false\nTag: {tag}\n"
    return {f"{name}/METADATA": _metadata(version).encode(), f"{name}/WHEEL": wheel.encode()}


def _record_line(path: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


# The PEP 517 hooks.

def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: Optional[dict] = None) -> str:
    version = _version()
    for path, data in _dist_info(version, _wheel_tag()).items():
        target = Path(metadata_directory) / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    return f"fcdb-{version}.dist-info"


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    version, tag = _version(), _wheel_tag()
    with tempfile.TemporaryDirectory() as tmp:
        staging = Path(tmp)
        _build_package(staging)
        files = {p.relative_to(staging).as_posix(): p.read_bytes() for p in sorted(staging.rglob("*")) if p.is_file()}
        files.update(_dist_info(version, tag))
        name = f"fcdb-{version}-{tag}.whl"
        record = f"fcdb-{version}.dist-info/RECORD"
        with zipfile.ZipFile(Path(wheel_directory) / name, "w", zipfile.ZIP_DEFLATED) as whl:
            for path, data in files.items():
                whl.writestr(zipfile.ZipInfo(path, ZIP_DATE), data)
            lines = [_record_line(path, data) for path, data in files.items()] + [f"{record},,"]
            whl.writestr(zipfile.ZipInfo(record, ZIP_DATE), "\n".join(lines) + "\n")
    return name


def _tree(root: Path, parts: Tuple[str, ...]) -> Iterator[Tuple[Path, str]]:
    for part in parts:
        top = root / part
        for p in sorted([top, *top.rglob("*")] if top.is_dir() else [top]):
            relative = p.relative_to(root).as_posix()
            if p.is_file() and not JUNK.search(relative):
                yield p, relative


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    version = _version()
    base = f"fcdb-{version}"
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        def add(arcname: str, data: bytes) -> None:
            info = tarfile.TarInfo(f"{base}/{arcname}")
            info.size, info.mode, info.mtime = len(data), 0o644, 0
            tar.addfile(info, io.BytesIO(data))

        for path, relative in _tree(HERE, PACKAGE_PARTS):
            add(relative, path.read_bytes())
        for path, relative in _tree(_source_root(), SOURCE_PARTS):
            add(f"source/{relative}", path.read_bytes())
        add("PKG-INFO", _metadata(version).encode())
    return name
