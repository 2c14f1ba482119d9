"""The _curvo extension and the zev.curvo reader classes, on a file written by Tracefold."""

import array
import contextlib
import io
import os
import struct
import subprocess
import tempfile
import unittest

import zev.curvo as curvo

_curvo = curvo._curvo
# The binding's own types: the reader package replaced the module attributes.
BaseCall, BaseRun, BaseTrace = (cls.__mro__[1] for cls in (curvo.Call, curvo.Run, curvo.Trace))

SECTION = 1024


def write_fixture(path):
    subprocess.run([os.environ["CURVO_WRITE_FIXTURE"], path], check=True)


class CurvoTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.folder.name, "case.curvo")
        write_fixture(cls.path)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        self.file = curvo.File(self.path)
        self.addCleanup(self.file.__exit__, None, None, None)

    def run0(self):
        return self.file.run(0)


class BindingTest(CurvoTestCase):
    def test_module_attributes(self):
        self.assertEqual(_curvo.VERSION, "0.9.1a1")
        self.assertEqual(_curvo.VERSION_HEX, 0x901A1)
        self.assertEqual(_curvo.__doc__, "Ventrix Curvo module")
        self.assertEqual(BaseCall.__name__, "Call")
        self.assertTrue(BaseCall.__doc__.startswith("Call()"))
        with self.assertRaises(TypeError):
            type("Sub", (_curvo.VarList,), {})

    def test_closable_base(self):
        closable = _curvo.Closable("any", arguments=1)
        with self.assertRaisesRegex(ValueError, "Handle is already closed"):
            closable.close()
        with closable as entered:
            self.assertIs(entered, closable)

    def test_open_errors_and_creation(self):
        missing = os.path.join(self.folder.name, "missing.curvo")
        with self.assertRaisesRegex(FileNotFoundError, r"^Open failed: 65535$"):
            _curvo.File(missing)
        with self.assertRaises(TypeError):
            _curvo.File(missing, 2)
        with curvo.File(missing, open_type=2) as made:
            self.assertEqual(made.num_runs, 0)
            self.assertEqual(made.root.num_calls, 0)
        self.assertTrue(os.path.exists(missing))

    def test_root_is_cached_and_reopened(self):
        root = self.file.root
        self.assertIs(self.file.root, root)
        root.close()
        self.assertIs(self.file.root, root)
        self.assertEqual(root.id, 0)

    def test_runs_by_position_and_id(self):
        self.assertEqual(self.file.num_runs, 2)
        self.assertEqual(self.file._get_run(-1).id, 9)
        with self.assertRaisesRegex(IndexError, "Index out of range"):
            self.file._get_run(2)
        with self.assertRaisesRegex(ValueError, "Invalid Id"):
            self.file._fetch_run(-1)
        with self.assertRaisesRegex(ValueError, r"^File: fetchRun failed \(65535\)$"):
            self.file._fetch_run(5)
        with self.assertRaisesRegex(TypeError, "File expected, got 3"):
            _curvo.Run(3)

    def test_trace_lookup_errors(self):
        run = self.run0()
        with self.assertRaisesRegex(TypeError, "True is not an index or Call object"):
            run.trace(True)
        with self.assertRaisesRegex(ValueError, "Index out of range"):
            run.trace(-1)
        with self.assertRaisesRegex(ValueError, r"Run: getTrace failed \(65535\)"):
            run.trace(100)
        call = self.file.call("Main", 11)
        call.close()
        with self.assertRaisesRegex(ValueError, r"Run: fetchTrace failed \(2\)"):
            run.trace(call)

    def test_variable_values(self):
        self.assertEqual(
            self.file._variables(),
            {"Name": "case", "Gain": 200, "Ratio": 0.5, "Offset": -3, "Z": complex(1.5, -2.0),
             "Raw": b"\x01\x00\xff", "Wide": "h\u00e9llo", "Empty": ""})
        self.assertEqual(self.file._var("gain"), 200)
        with self.assertRaisesRegex(TypeError, "Key must be a string"):
            self.file._var(3)
        with self.assertRaises(KeyError) as caught:
            self.file._var("nope")
        self.assertEqual(caught.exception.args[0], "No variable named 'nope' exists.")
        self.assertEqual(self.run0()["Name"], "first run")

    def test_var_list_objects(self):
        run = self.run0()
        trace = run.trace(1)
        vars_ = trace._vars
        self.assertEqual(vars_.asdict(), {"Units": "A"})
        self.assertEqual(vars_["units"], "A")
        other_run = self.file.run(1)
        self.assertEqual(other_run._vars.asdict(), {})
        self.assertEqual(hash(vars_), hash(trace._vars))
        self.assertEqual(vars_, trace._vars)
        trace.close()  # releases the trace's list
        with self.assertRaisesRegex(ValueError, r"VarList: getVariableTypeW failed \(2\)"):
            vars_["Units"]
        vars_.close()
        with self.assertRaisesRegex(ValueError, "Variable List handle is closed"):
            vars_.asdict()
        with self.assertRaisesRegex(ValueError, "VarList handle is closed"):
            hash(vars_)

    def test_data_arrays(self):
        run = self.run0()
        time = run.trace(0)
        data = time.data
        self.assertEqual((data.typecode, list(data)), ("d", [0.0, 0.1, 0.2, 0.3, 0.4]))
        self.assertIs(time.data, data)
        self.assertEqual(list(run.trace(1).data), [1.0, 2.0, 3.0, 4.0, 5.0])
        flags = run.trace(3).data
        self.assertEqual((flags.typecode, list(flags)), ("B", [0, 1, 0, 1, 1]))
        counts = run.trace(4).data
        self.assertEqual((counts.itemsize, list(counts)), (4, [-5, 7]))
        empty = run.trace(5).data
        self.assertEqual((empty.typecode, len(empty)), ("d", 0))
        labels = run.trace(6)
        self.assertIs(labels.datatype, str)
        with self.assertRaisesRegex(TypeError, "Unsupported Type: 128"):
            labels.data
        self.assertIs(run.trace(2).datatype, int)
        time.close()
        with self.assertRaisesRegex(ValueError, "Trace handle is closed"):
            time.data

    def test_binding_reprs(self):
        run = self.run0()
        self.assertEqual(BaseCall.__repr__(self.file.root), "<Call(0)>")
        self.assertEqual(BaseRun.__repr__(run), "<Run(7)>")
        self.assertEqual(BaseTrace.__repr__(run.trace(1)), "<Trace(5)>")
        self.assertEqual(curvo.File.__mro__[1].__repr__(self.file), f"File({self.path!r})")

    def test_closing_the_file_invalidates_its_objects(self):
        with curvo.File(self.path, open_type=5) as file:  # the test case holds the writable open
            run = file.run(0)
            vars_ = file._vars
        with self.assertRaisesRegex(ReferenceError, "Invalid Run handle"):
            run.id
        with self.assertRaisesRegex(ValueError, r"VarList: getCount failed|VariableList: getCount failed \(2\)"):
            vars_.asdict()
        with self.assertRaisesRegex(ValueError, "File handle is closed"):
            file.close()
        run.close()

    def test_hash_and_equality(self):
        a, b = self.file.run(0), self.file._fetch_run(7)
        self.assertEqual(a, b)
        self.assertEqual(hash(a), hash(b))
        self.assertNotEqual(a, self.file)
        self.assertNotEqual(a, self.file.run(1))

    def test_file_timestamps(self):
        self.assertLessEqual(self.file.created, self.file.modified)


class DamagedTraceTest(unittest.TestCase):
    def test_a_read_that_makes_no_progress_raises(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "short.curvo")
            write_fixture(path)
            with open(path, "rb") as stream:
                raw = bytearray(stream.read())
            # The time trace's header (type 33 at offset 24, 5 values at offset 36) now claims
            # more values than its one data section can hold.
            for start in range(SECTION, len(raw), SECTION):
                if struct.unpack_from("<IIIQ", raw, start + 24)[::3] == (33, 5):
                    struct.pack_into("<Q", raw, start + 36, 500)
            with open(path, "wb") as stream:
                stream.write(raw)
            with curvo.File(path, open_type=5) as file:
                trace = file.run(0).trace(0)
                self.assertEqual(trace.size, 500)
                with self.assertRaisesRegex(ValueError, "readValues read no value"):
                    trace.data
                trace.close()


class ReaderTest(CurvoTestCase):
    def test_versions(self):
        self.assertEqual(curvo.__version__, "1.0.5")
        self.assertEqual(curvo.__version_hex__, 0x010005F0)
        self.assertEqual(sorted(curvo.__all__), ["Call", "File", "Run", "Trace"])

    def test_call_paths(self):
        f = self.file
        self.assertEqual(f.call(), f.root)
        self.assertEqual(f.call("").id, 1)
        self.assertEqual(f.call("Main/11"), f.call("Main", 11))
        self.assertEqual(f.call("/Main/11"), f.call("Main/11"))
        self.assertEqual(f.call("Main.12", sep="."), f.call("Main", "12"))
        self.assertEqual(f.call("Main/").id, 10)
        self.assertEqual(f.call("Main/11/..").id, 1)
        self.assertIsInstance(f.call("Main"), curvo.Call)
        with self.assertRaises(KeyError) as caught:
            f.call("Main/Flag")  # call 12 has no Name
        self.assertEqual(caught.exception.args[0], "No variable named 'Name' exists.")
        with self.assertRaises(KeyError) as caught:
            f.call("Nope")
        self.assertEqual(caught.exception.args[0], "Unknown child: 'Nope'")
        with self.assertRaisesRegex(ValueError, r"Call: fetchCall failed \(65535\)"):
            f.call("Main", 99)

    def test_subscripts(self):
        f = self.file
        self.assertEqual(f[0].id, 7)
        self.assertEqual(f[-1].id, 9)
        self.assertEqual(f["Name"], "case")
        with self.assertRaises(KeyError) as caught:
            f[1.5]
        self.assertEqual(caught.exception.args[0], "Invalid subscript: 1.5")
        main = f.root[0]
        self.assertEqual(main[-1].id, 16)
        self.assertEqual(main["Description"], "")
        with self.assertRaisesRegex(IndexError, "Index out of range"):
            main[7]

    def test_one_trace_object_per_id_within_a_run(self):
        run = self.file.run(0)
        by_position = run.trace(1)
        self.assertIs(run.trace(self.file.call("Main/11")), by_position)
        self.assertIs(run.call("Main/11"), by_position)
        self.assertIs(by_position.domain, run.trace(2).domain)
        self.assertIs(by_position.domain, run.trace(0))
        other = self.file.run(0).trace(1)
        self.assertIsNot(other, by_position)
        self.assertEqual(other, by_position)
        self.assertIsInstance(by_position.call, curvo.Call)
        self.assertIsInstance(by_position.run, curvo.Run)

    def test_text_forms(self):
        run = self.file.run(0)
        self.assertEqual(repr(run), "Run[#7, Name='first run']")
        self.assertEqual(repr(self.file.run(1)), "Run[#9, ]")
        self.assertEqual(repr(run.trace(1)), "Trace[#5, float[5], Units='A']")
        self.assertEqual(repr(self.file.call("Main")), "Call[#1, Name='Main', Description='']")
        self.assertTrue(repr(self.file).startswith(f"File[{self.path!r}, Name='case', Gain=200, Ratio=0.5"))

    def test_listings(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.file.run_list(width=20, traces=True)
        lines = out.getvalue().split("\n")
        self.assertEqual(lines[0], "Run #0/2 Name='fi...")
        self.assertEqual(lines[1], "#0: Trace[#4, flo...")
        self.assertEqual(lines[8], "")
        self.assertEqual(lines[9], "Run #1/2 ")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.file.call_tree(width=3)
        self.assertEqual(out.getvalue().split("\n")[:3], ["Call Tree:", "...", "..."])

    def test_variables_mapping(self):
        self.assertEqual(self.file.run(0).trace(1).variables(), {"Units": "A"})
        self.assertEqual(self.file.call("Main/12").variables(), {"Description": "Vb"})


if __name__ == "__main__":
    unittest.main()
