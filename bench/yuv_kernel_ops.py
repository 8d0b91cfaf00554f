#!/usr/bin/env python3
"""Operation counts and llvm-mca estimates of the colour kernels' loops.

Each kernel (global/YuvToBgr{Ssse3,Avx2,Avx512}.cpp, and the scalar path of
global/YuvToBgr.cpp for x86-64, 32-bit x86 and 32-bit ARM) is compiled to
assembly as the Release build compiles it (-O3, its own instruction set),
its main loop is cut out (the longest innermost backward jump in RowPair*), and the
loop's instructions are counted by mnemonic and handed to llvm-mca for each
processor model. Every figure is given per 64 pixels, whatever the loop's
step, so that the kernels and two trees compare directly:

  python3 bench/yuv_kernel_ops.py                       this tree
  python3 bench/yuv_kernel_ops.py --source OLD_TREE     another tree
  python3 bench/yuv_kernel_ops.py --kernel avx2 --mcpu znver3,skylake
  python3 bench/yuv_kernel_ops.py --kernel scalar,scalar-arm

An estimate from llvm-mca is a model of the processor, not a measurement:
it shows where the loop's operations go, and how a change moves them.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from collections import Counter

# Kernel: source file, function, flags, pixels (both rows) per loop step,
# compiler (None: --cxx), llvm-mca models (None: --mcpu).
KERNELS = {
    "ssse3": ("global/YuvToBgrSsse3.cpp", "RowPairSsse3", ["-mssse3"], 32, None, None),
    "avx2": ("global/YuvToBgrAvx2.cpp", "RowPairAvx2|RowPairsAvx2", ["-mavx2"], 64, None, None),
    "avx512": ("global/YuvToBgrAvx512.cpp", "RowPairAvx512",
               ["-mavx512f", "-mavx512bw", "-mavx512vbmi"], 128, None, None),
    "scalar": ("global/YuvToBgr.cpp", "RowPairScalar", [], 4, None, None),
    "scalar-m32": ("global/YuvToBgr.cpp", "RowPairScalar", ["-m32"], 4, None, None),
    # The device's processor, as the ARM build compiles it.
    "scalar-arm": ("global/YuvToBgr.cpp", "RowPairScalar", ["--target=arm-linux-gnueabihf"], 4,
                   "clang++", ["-mtriple=armv7a-linux-gnueabihf -mcpu=cortex-a57",
                               "-mtriple=armv7a-linux-gnueabihf -mcpu=cortex-r52"]),
}

# The interleave and its lane moves: what the 24-bit packing costs.
INTERLEAVE = ("pshufb", "por", "pblendvb", "perm2i128", "pblendd", "extracti128",
              "permt2b", "permi2b", "permb")


def assemble(source_root, file, flags, compiler):
    cmd = [compiler, "-std=c++20", "-O3", "-DNDEBUG", "-S", "-o", "-",
           "-I", source_root, os.path.join(source_root, file)] + flags
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def loop_of(asm, function):
    """The instructions of the function's longest loop (label to back jump);
    of the first of `function`'s names (a|b) that has one."""
    if "|" in function:
        for name in function.split("|"):
            try:
                return loop_of(asm, name)
            except (SystemExit, StopIteration):
                continue
        sys.exit("no loop found in " + function)
    lines = asm.splitlines()
    start = next(i for i, l in enumerate(lines)
                 if re.match(r"^_Z\w*%s\w*:" % function, l))
    end = next(i for i in range(start, len(lines)) if ".cfi_endproc" in lines[i] or ".fnend" in lines[i] or lines[i].startswith(".Lfunc_end"))
    body = lines[start:end]
    labels = {}
    loops = []
    for i, l in enumerate(body):
        m = re.match(r"^(\.L\w+):", l)
        if m:
            labels[m.group(1)] = i
            continue
        # Conditional jumps only: an unconditional one back is a shared exit.
        m = re.match(r"^\s+(?:j(?!mp)\w+|b(?:ne|eq|gt|ge|lt|le|hi|lo|hs|ls|mi|pl|cc|cs))"
                     r"\s+(\.L\w+)", l)
        if m and m.group(1) in labels:
            loops.append((labels[m.group(1)], i))
    # Innermost loops only: an outer one (over row pairs) holds a main loop.
    inner = [a for a in loops
             if not any(b != a and a[0] <= b[0] and b[1] <= a[1] for b in loops)]
    best = max(inner, key=lambda a: a[1] - a[0], default=None)
    if best is None:
        sys.exit("no loop found in " + function)
    return [l for l in body[best[0]:best[1] + 1]
            if re.match(r"^\s+[a-z]", l) and not re.match(r"^\s+\.", l)]


def mnemonic(instruction):
    return instruction.split()[0]


def is_store(instruction):
    if mnemonic(instruction).startswith(("str", "vst", "push")):
        return True  # ARM
    if mnemonic(instruction).startswith(("ldr", "vld", "pop")):
        return False
    # AT&T: the destination is the last operand.
    operands = instruction.split(None, 1)[1] if " " in instruction.strip() else ""
    return bool(re.search(r"\)\s*$", operands)) and not mnemonic(instruction).startswith("j")


def counts(loop):
    c = Counter()
    for ins in loop:
        m = mnemonic(ins)
        c[m] += 1
        if is_store(ins):
            c["(stores)"] += 1
        elif ("(" in ins and not m.startswith(("j", "lea", "prefetch"))) or \
                m.startswith(("ldr", "vld")):
            c["(loads folded or plain)"] += 1
    return c


def mca(loop, mcpu, mca_tool):
    text = "\n".join(loop) + "\n"
    model = mcpu.split() if " " in mcpu else ["-mcpu=" + mcpu]
    out = subprocess.run([mca_tool] + model + ["-iterations=200"], input=text,
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    got = {}
    for key, pattern in (("cycles", r"Total Cycles:\s+(\d+)"),
                         ("iterations", r"Iterations:\s+(\d+)"),
                         ("rthroughput", r"Block RThroughput:\s+([\d.]+)"),
                         ("uops", r"Total uOps:\s+(\d+)")):
        m = re.search(pattern, out.stdout)
        got[key] = float(m.group(1)) if m else None
    return got


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=os.path.dirname(here),
                        help="the source tree (default: this one)")
    parser.add_argument("--kernel", default="avx2,avx512,ssse3,scalar,scalar-m32,scalar-arm")
    parser.add_argument("--mcpu", default="znver3,skylake,icelake-server",
                        help="llvm-mca processor models (AVX-512 on the Intel ones only)")
    parser.add_argument("--cxx", default=os.environ.get("CXX", "g++"))
    parser.add_argument("--mca", default=shutil.which("llvm-mca") or "/usr/bin/llvm-mca")
    parser.add_argument("--list", action="store_true", help="print the loop too")
    args = parser.parse_args()

    for name in args.kernel.split(","):
        file, function, flags, pixels, compiler, models = KERNELS[name]
        loop = loop_of(assemble(args.source, file, flags, compiler or args.cxx), function)
        scale = 64.0 / pixels
        c = counts(loop)
        total = sum(v for k, v in c.items() if not k.startswith("("))
        print("%s (%s, %d pixels a loop step): %d instructions a step, %.1f per 64 pixels"
              % (name, args.source, pixels, total, total * scale))
        if pixels == 4:
            print("  (a step is one 2x2 block)")
        inter = sum(v for k, v in c.items() if k.lstrip("v").startswith(INTERLEAVE))
        print("  interleave (shuffles, ORs, blends, lane moves): %.1f per 64 pixels; stores %.1f;"
              " loads %.1f" % (inter * scale, c["(stores)"] * scale,
                               c["(loads folded or plain)"] * scale))
        print("  by mnemonic, per 64 pixels: " + ", ".join(
            "%s %g" % (k, v * scale) for k, v in sorted(c.items()) if not k.startswith("(")))
        if args.list:
            print("\n".join(loop))
        for mcpu in models or args.mcpu.split(","):
            if name == "avx512" and mcpu.startswith("znver"):
                continue  # no AVX-512 in LLVM 14's Zen models
            r = mca(loop, mcpu, args.mca)
            if not r or not r["cycles"]:
                print("  llvm-mca %-15s (no estimate)" % mcpu)
                continue
            per_step = r["cycles"] / r["iterations"]
            print("  llvm-mca %-15s %.1f cycles per 64 pixels (block reciprocal throughput"
                  " %.1f)" % (mcpu, per_step * scale, r["rthroughput"] * scale))
        print()


if __name__ == "__main__":
    main()
