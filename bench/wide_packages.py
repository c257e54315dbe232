"""Builds the packages of the benchmark's two wide machines, with the
product's own compiler: a ZqCorvel.dll that imports 40 siblings which all
import one another (siblings/), and a ZqCorvel.dll that imports 2,000 of the
20,000 functions that ZqWide.dll exports (wide/). The siblings' import
libraries are made from .def files first, as each needs all the others'.

  wide_packages.py CXX DLLTOOL OUTPUT_FOLDER
"""
import concurrent.futures
import subprocess
import sys
from pathlib import Path

CXX, DLLTOOL, OUT = sys.argv[1], sys.argv[2], Path(sys.argv[3])
SIBLINGS = 40
EXPORTS = 20000
IMPORTED = 2000

DLLMAIN = 'extern "C" int __stdcall DllMain(void*, unsigned long, void*) { return 1; }\n'
ENTRY_POINTS = ('extern "C" __declspec(dllexport) long __stdcall DllRegisterServer() { return 0; }\n'
                'extern "C" __declspec(dllexport) long __stdcall DllUnregisterServer() { return 0; }\n')


def dll(source, output, libraries=(), folder=None):
    folder = folder or output.parent
    command = [CXX, "-shared", "-static", "-O0", "-nostartfiles", "-Wl,-e,_DllMain@12", "-Wl,--kill-at", "-o", str(output),
               str(source), f"-L{folder}"] + [f"-l{name}" for name in libraries]
    subprocess.run(command, check=True)


def uses(names):
    """A function that calls each imported function, so that each import is kept."""
    calls = " + ".join(f"{name}()" for name in names)
    declarations = "".join(f'extern "C" __declspec(dllimport) int {name}();\n' for name in names)
    return declarations + f'extern "C" __declspec(dllexport) int ZqUsesAll() {{ return {calls}; }}\n'


def siblings():
    folder = OUT / "siblings"
    folder.mkdir(parents=True, exist_ok=True)
    names = [f"ZqSib{i}" for i in range(SIBLINGS)]
    for name in names:
        (folder / f"{name}.def").write_text(f"LIBRARY {name}.dll\nEXPORTS\n  {name}Value\n")
        subprocess.run([DLLTOOL, "-d", str(folder / f"{name}.def"), "-l", str(folder / f"lib{name}.a")], check=True)
    jobs = []
    for name in names:
        others = [other for other in names if other != name]
        source = folder / f"{name}.cc"
        source.write_text(DLLMAIN + f'extern "C" __declspec(dllexport) int {name}Value() {{ return 0; }}\n' +
                          uses([f"{other}Value" for other in others]))
        jobs.append((source, folder / f"{name}.dll", others))
    package = folder / "corvel.cc"
    package.write_text(DLLMAIN + ENTRY_POINTS + uses([f"{name}Value" for name in names]))
    jobs.append((package, folder / "ZqCorvel.dll", names))
    return jobs


def wide():
    folder = OUT / "wide"
    folder.mkdir(parents=True, exist_ok=True)
    exported = [f"ZqWide{i:05}" for i in range(EXPORTS)]
    source = folder / "wide.cc"
    source.write_text(DLLMAIN + "".join(f'extern "C" __declspec(dllexport) int {name}() {{ return {i}; }}\n'
                                        for i, name in enumerate(exported)))
    subprocess.run([CXX, "-shared", "-static", "-O0", "-nostartfiles", "-Wl,-e,_DllMain@12", "-Wl,--kill-at", "-o",
                    str(folder / "ZqWide.dll"), str(source), f"-Wl,--out-implib,{folder / 'libZqWide.a'}"],
                   check=True)
    package = folder / "corvel.cc"
    package.write_text(DLLMAIN + ENTRY_POINTS + uses(exported[::EXPORTS // IMPORTED]))
    return [(package, folder / "ZqCorvel.dll", ["ZqWide"])]


jobs = siblings()
with concurrent.futures.ThreadPoolExecutor() as pool:
    for future in [pool.submit(dll, *job) for job in jobs] + [pool.submit(wide)]:
        result = future.result()
        if isinstance(result, list):
            for job in result:
                dll(*job)
