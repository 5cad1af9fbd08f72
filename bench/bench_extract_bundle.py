#!/usr/bin/env python3
"""Writes a toolchain-like folder tree: about 20,000 files in a deep tree, about 300 MB,
text sources and headers beside binaries of mixed entropy, executables and symbolic links.
The content depends only on the seed, so every run benchmarks the same bundle.
Usage: bench_extract_bundle.py OUT_DIR [--files N] [--megabytes M] [--seed S]"""
import argparse
import os
import random

WORDS = ("static const int return if else for while struct void char unsigned uint32_t "
         "size_t define include ifdef endif typedef enum case break switch default goto "
         "zephyr kernel device driver gpio uart spi i2c clock irq thread mutex sem timer "
         "buffer length offset value config status error init read write flags mask").split()


def text_blob(rng, size):
    lines, total = [], 0
    while total < size:
        line = " " * rng.choice((0, 4, 8)) + " ".join(rng.choices(WORDS, k=rng.randint(3, 12)))
        line += (";" if rng.random() < 0.6 else "") + "\n"
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()[:size]


def binary_blob(rng, size):
    # Machine code compresses to roughly half: alternate random runs with repeated runs.
    out, total = [], 0
    while total < size:
        n = rng.randint(64, 4096)
        if rng.random() < 0.45:
            chunk = rng.randbytes(n)
        else:
            chunk = (rng.randbytes(rng.randint(4, 32)) * (n // 4 + 1))[:n]
        out.append(chunk)
        total += n
    return b"".join(out)[:size]


def folder_tree(rng, count):
    folders = [""]
    while len(folders) < count:
        parent = rng.choice(folders[-200:] if rng.random() < 0.7 else folders)
        depth = parent.count("/")
        if depth >= 12:
            continue
        folders.append(f"{parent}{'/' if parent else ''}{rng.choice(WORDS)}_{len(folders)}")
    return folders[1:]


def file_sizes(rng, files, total):
    # Many small files and a few large ones, scaled to the wanted total.
    raw = [rng.lognormvariate(8.0, 1.6) for _ in range(files)]
    scale = total / sum(raw)
    return [max(0, int(r * scale)) for r in raw]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--megabytes", type=int, default=300)
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    root = os.path.join(args.out, "zephyr-sdk-bench")
    folders = folder_tree(rng, max(2, args.files // 12))
    for f in folders:
        os.makedirs(os.path.join(root, f), exist_ok=True)
    written = []
    for i, size in enumerate(file_sizes(rng, args.files, args.megabytes * 1_000_000)):
        folder = rng.choice(folders)
        binary = rng.random() < 0.35
        name = f"{rng.choice(WORDS)}_{i}" + ("" if binary else rng.choice((".c", ".h", ".py", ".txt")))
        path = os.path.join(root, folder, name)
        with open(path, "wb") as fh:
            fh.write(binary_blob(rng, size) if binary else text_blob(rng, size))
        if binary:
            os.chmod(path, 0o755)
        written.append((folder, name))
    for i in range(min(200, len(written))):
        folder, name = written[i * 7 % len(written)]
        link = os.path.join(root, folder, f"link_{i}")
        if not os.path.lexists(link):
            os.symlink(name, link)


if __name__ == "__main__":
    main()
