#!/usr/bin/python3
"""Checks that our YAML reader reads hand-written YAML 1.1 documents as PyYAML's safe loaders
read them: merge keys of every shape, binary values, keys given again (in a large mapping too),
and the documents PyYAML refuses are refused.
Usage: read_documents.py READ_TEXTS_TOOL"""
import base64
import json
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml

MANY = 20_000
DOCUMENTS = {
    "merge_alias": "base: &b {x: 1, y: 2}\nc:\n  <<: *b\n  y: 3\n",
    "merge_list": "a: &a {x: 1}\nb: &b {y: 2, x: 3}\nc:\n  <<: [*a, *b]\n  z: 0\n",
    "merge_after_own_keys": "c:\n  z: 0\n  <<: {z: 5, w: 1}\n",
    "merge_twice": "c: {<<: {a: 1}, <<: {b: 2, a: 5}}\n",
    "merge_nested": "c: {<<: {a: {<<: {q: 1}, r: 2}}}\n",
    "merge_of_a_merge": "a: &a {x: 1}\nb: &b {<<: *a, y: 2}\nc: {<<: *b, z: 3}\n",
    "merge_empty": "c: {<<: [], <<: {}, k: v}\n",
    "merge_tagged": "c: {!!merge <<: {a: 1}}\n",
    "merge_quoted_is_a_key": "c: {'<<': 3, \"<<\": 4}\n",
    "merge_in_a_list": "- &s {a: 1, b: [1, 2]}\n- {<<: *s, b: 3}\n- {<<: [*s, {c: 4}], a: 0}\n",
    "merge_settings": "transforms: &t {y_mult: 7, y_offset: 1.5}\n"
                      "series:\n- name: v\n  transforms:\n    <<: *t\n    y_offset: 0\n",
    "merge_many_keys": "base: &b\n" + "".join(f"  k{i}: {i}\n" for i in range(200)) +
                       "c:\n  <<: *b\n" + "".join(f"  k{i}: own\n" for i in range(0, 200, 3)),
    "binary_text": "c: !!binary aGVsbG8=\nd: !!binary |\n  aGVs\n  bG8=\n",
    "binary_unicode": "c: !!binary " + base64.b64encode("Zürich ⚡".encode()).decode() + "\n",
    "binary_bytes": "c: !!binary \"/w==\"\nd: 1\n",
    "binary_key": "c: {? !!binary aGk= : 3}\n",
    "binary_lenient": "c: !!binary \"!!!\"\n",
    "keys_given_again": "c: {a: 1, a: 2, b: 1}\nd: {<<: {a: 1, a: 2}, a: 3}\n",
    "keys_given_again_many": "".join(f"k{i % (MANY // 2)}: {i}\n" for i in range(MANY)),
    "merge_of_a_scalar": "c: {<<: 3}\n",
    "merge_of_null": "c: {<<: null}\n",
    "merge_list_of_a_scalar": "c: {<<: [{a: 1}, 3]}\n",
}


def as_read(value):
    """PyYAML's value as JSON holds it: bytes as the text they hold, else as our reader keeps
    bytes (nlohmann's binary value)."""
    if isinstance(value, bytes):
        try:
            return value.decode("utf-8")
        except UnicodeDecodeError:
            return {"bytes": list(value), "subtype": None}
    if isinstance(value, dict):
        return {as_read(k) if isinstance(k, bytes) else k: as_read(v) for k, v in value.items()}
    if isinstance(value, list):
        return [as_read(v) for v in value]
    return value


failures = []
with tempfile.TemporaryDirectory() as name:
    folder = Path(name)
    for key, text in DOCUMENTS.items():
        (folder / f"{key}.yaml").write_text(text, encoding="utf-8")
    subprocess.run([sys.argv[1]] + [str(folder / f"{k}.yaml") for k in DOCUMENTS], check=True)
    for key, text in DOCUMENTS.items():
        refused = folder / f"{key}.refused.txt"
        for loader in (yaml.SafeLoader, yaml.CSafeLoader):
            try:
                meant = json.dumps(as_read(yaml.load(text, Loader=loader)))
            except yaml.YAMLError:
                if not refused.exists():
                    failures.append(f"{key}: PyYAML ({loader.__name__}) refuses it, we read it")
                continue
            if refused.exists():
                failures.append(f"{key}: refused: {refused.read_text()}")
                continue
            ours = json.dumps(json.loads((folder / f"{key}.read.json").read_text()))
            if ours != meant:  # keys in their order too
                failures.append(f"{key}: PyYAML ({loader.__name__}) reads {meant[:300]}, "
                                f"we read {ours[:300]}")
for failure in failures:
    print(failure)
if failures:
    sys.exit(1)
print(f"our reader reads all {len(DOCUMENTS)} documents as PyYAML's safe loaders do")
