#!/usr/bin/python3
"""Times the program's YAML reader beside PyYAML's C loader (yaml.CSafeLoader) on one mapping of
KEYS keys (a million unless told), each a word with a number, and on the same mapping with every
key given twice (the later value kept):
    /usr/bin/python3 bench/core/many_keys_peer.py build/release/bin/core_yaml_load_bench [KEYS]"""
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import yaml

tool = sys.argv[1]
keys = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
rounds = 3
documents = {
    "distinct keys": "".join(f"key_{i}: {i}\n" for i in range(keys)),
    "every key twice": "".join(f"key_{i % (keys // 2)}: {i}\n" for i in range(keys)),
}
with tempfile.TemporaryDirectory() as folder:
    for name, text in documents.items():
        path = Path(folder) / "many_keys.yaml"
        path.write_text(text, encoding="ascii")
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            read = yaml.load(text, Loader=yaml.CSafeLoader)
            times.append(time.perf_counter() - start)
        pyyaml = min(times)
        ours, size = subprocess.run([tool, str(path), str(rounds)], check=True,
                                    capture_output=True, text=True).stdout.split()
        if int(size) != len(read):
            sys.exit(f"{name}: we read {size} keys, PyYAML {len(read)}")
        print(f"{name} ({keys:,} written, {len(read):,} read, {len(text) / 1e6:.1f} MB): "
              f"ours {float(ours):.3f} s, PyYAML's C loader {pyyaml:.3f} s, "
              f"{float(ours) / pyyaml:.2f}x")
