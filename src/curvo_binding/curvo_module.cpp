// _curvo: Python types over Tracefold's handle tables. Only OpenRecordFileHandleW is linked;
// every other operation is called through the tables the library fills.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tracefold/tracefold.h"

namespace {

// ---- object records --------------------------------------------------------------------

struct ClosableObject {
  PyObject_HEAD char open;
};

struct FileObject {
  ClosableObject base;
  PyObject* path;
  PyObject* root;
  RecordFileHandle table;
  RecordFileOpenOptions options;
};

struct CallObject {
  ClosableObject base;
  RecordFileCallHandle table;
};

struct RunObject {
  ClosableObject base;
  PyObject* file;
  RecordFileRunHandle table;
};

struct TraceObject {
  ClosableObject base;
  PyObject* run;
  RecordFileTraceHandle table;
  PyObject* data;
};

struct VarListObject {
  ClosableObject base;
  RecordFileVariableListHandle table;
};

PyObject* g_module = nullptr;
PyTypeObject* g_closable = nullptr;
PyTypeObject* g_file = nullptr;
PyTypeObject* g_call = nullptr;
PyTypeObject* g_run = nullptr;
PyTypeObject* g_trace = nullptr;
PyTypeObject* g_varlist = nullptr;

bool is_open(PyObject* self) { return reinterpret_cast<ClosableObject*>(self)->open != 0; }
void set_open(PyObject* self, bool open) {
  reinterpret_cast<ClosableObject*>(self)->open = open ? 1 : 0;
}

template <class T>
T* as(PyObject* self) {
  return reinterpret_cast<T*>(self);
}

// ---- errors ----------------------------------------------------------------------------

PyObject* closed_error(const char* type_name) {
  PyErr_Format(PyExc_ValueError, "%s handle is closed", type_name);
  return nullptr;
}

PyObject* status_error(const char* type_name, const char* operation, RecordFileStatus status) {
  if (status == RECORD_FILE_INVALID_HANDLE) {
    PyErr_Format(PyExc_ReferenceError, "Invalid %s handle", type_name);
  } else {
    PyErr_Format(PyExc_ValueError, "%s: %s failed (%d)", type_name, operation,
                 static_cast<int>(status));
  }
  return nullptr;
}

#define CHECK_OPEN(self, name) \
  if (!is_open(self)) return closed_error(name)
#define CALL_OR_RAISE(type_name, op, expr)                                      \
  do {                                                                          \
    const RecordFileStatus status_ = (expr);                                    \
    if (status_ != RECORD_FILE_OK) return status_error(type_name, op, status_); \
  } while (0)

// ---- children made through the module's attributes ------------------------------------

// Calls the module attribute `name` (which the reader layer may have replaced) and checks
// that the result is an instance of the binding type, whose table is then filled.
PyObject* make_child(const char* name, PyTypeObject* expected, PyObject* argument) {
  PyObject* factory = PyObject_GetAttrString(g_module, name);
  if (!factory) return nullptr;
  PyObject* object =
      argument ? PyObject_CallOneArg(factory, argument) : PyObject_CallNoArgs(factory);
  Py_DECREF(factory);
  if (object && !PyObject_TypeCheck(object, expected)) {
    PyErr_Format(PyExc_TypeError, "%s must make %s objects", name, expected->tp_name);
    Py_CLEAR(object);
  }
  return object;
}

// Makes a child object, lets `fill` fill its table, and returns it open; on failure the
// object is released and the library's status raised.
template <class Object, class Fill>
PyObject* filled_child(const char* attr, PyTypeObject* type, PyObject* argument, const char* owner,
                       const char* operation, Fill&& fill) {
  PyObject* child = make_child(attr, type, argument);
  if (!child) return nullptr;
  std::memset(&as<Object>(child)->table, 0, sizeof as<Object>(child)->table);
  const RecordFileStatus status = fill(&as<Object>(child)->table);
  if (status != RECORD_FILE_OK) {
    Py_DECREF(child);
    return status_error(owner, operation, status);
  }
  set_open(child, true);
  return child;
}

// ---- variable values -------------------------------------------------------------------

bool utf16_name(PyObject* key, std::u16string& out) {
  if (!PyUnicode_Check(key)) {
    PyErr_SetString(PyExc_TypeError, "Key must be a string");
    return false;
  }
  PyObject* encoded = PyUnicode_AsEncodedString(key, "utf-16-le", "surrogatepass");
  if (!encoded) return false;
  const Py_ssize_t n = PyBytes_GET_SIZE(encoded) / 2;
  out.assign(n, u'\0');
  std::memcpy(out.data(), PyBytes_AS_STRING(encoded), 2 * n);
  Py_DECREF(encoded);
  return true;
}

PyObject* variable_value(RecordFileVariableListHandle* t, PyObject* key) {
  std::u16string name;
  if (!utf16_name(key, name)) return nullptr;
  int32_t type = 0;
  CALL_OR_RAISE("VarList", "getVariableTypeW", t->getVariableTypeW(t, name.c_str(), &type));
  if (type == 0) {
    PyErr_Format(PyExc_KeyError, "No variable named %R exists.", key);
    return nullptr;
  }
  int64_t length = 0;
  CALL_OR_RAISE("VarList", "getVariableLengthW", t->getVariableLengthW(t, name.c_str(), &length));
  if (length < 0) {
    PyErr_Format(PyExc_TypeError, "Bad size: %d", static_cast<int>(length));
    return nullptr;
  }
  if (length == 0 && (type == 128 || type == 129)) {
    PySys_WriteStderr("Zero length string! - no null terminator\n");
    return PyUnicode_FromString("");
  }
  std::vector<char> buffer;
  try {
    buffer.assign(static_cast<std::size_t>(std::max<int64_t>(length, 16)), 0);
  } catch (const std::bad_alloc&) {
    PyErr_Format(PyExc_MemoryError, "Allocate failed (%lld bytes)", static_cast<long long>(length));
    return nullptr;
  }
  CALL_OR_RAISE("VarList", "getVariableW",
                t->getVariableW(t, name.c_str(), buffer.data(), static_cast<uint64_t>(length),
                                static_cast<uint32_t>(type)));
  const char* p = buffer.data();
  auto load = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  auto load_at = [p](auto v, std::size_t offset) {
    std::memcpy(&v, p + offset, sizeof v);
    return v;
  };
  switch (type) {
    case 1:
    case 2:
      return PyLong_FromLong(load(uint8_t{}));
    case 8:
      return PyUnicode_DecodeUTF8(p, 1, nullptr);
    case 9:
      return PyUnicode_FromOrdinal(load(uint16_t{}));
    case 16:
      return PyLong_FromLong(load(int16_t{}));
    case 17:
      return PyLong_FromLong(load(uint16_t{}));
    case 18:
    case 20:
      return PyLong_FromLong(load(int32_t{}));
    case 19:
    case 21:
      return PyLong_FromUnsignedLong(load(uint32_t{}));
    case 32:
      return PyFloat_FromDouble(load(float{}));
    case 33:
      return PyFloat_FromDouble(load(double{}));
    case 64:
      return PyComplex_FromDoubles(load(float{}), load_at(float{}, 4));
    case 65:
      return PyComplex_FromDoubles(load(double{}), load_at(double{}, 8));
    case 128:
      return PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(length - 1), "replace");
    case 129: {
      int order = -1;
      return PyUnicode_DecodeUTF16(p, static_cast<Py_ssize_t>((length / 2 - 1) * 2), nullptr,
                                   &order);
    }
    case 255:
      return PyBytes_FromStringAndSize(p, static_cast<Py_ssize_t>(length));
    default:
      PyErr_Format(PyExc_NotImplementedError, "Variable Type not supported: type=%d size=%lld",
                   static_cast<int>(type), static_cast<long long>(length));
      return nullptr;
  }
}

PyObject* variables_dict(RecordFileVariableListHandle* t) {
  int64_t count = 0;
  CALL_OR_RAISE("VariableList", "getCount", t->getCount(t, &count));
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (int64_t i = 0; i < count; ++i) {
    int64_t size = 0;
    RecordFileStatus status = t->getNameSize(t, i, &size);
    if (status != RECORD_FILE_OK) {
      Py_DECREF(dict);
      PyErr_Format(PyExc_ValueError, "VariableList: getNameSize failed (%d)",
                   static_cast<int>(status));
      return nullptr;
    }
    std::u16string name(static_cast<std::size_t>(std::max<int64_t>(size, 1)), u'\0');
    status = t->getNameW(t, i, name.data(), 2 * name.size());
    if (status != RECORD_FILE_OK) {
      Py_DECREF(dict);
      PyErr_Format(PyExc_ValueError, "VariableList: getNameW failed (%d)",
                   static_cast<int>(status));
      return nullptr;
    }
    int order = -1;
    PyObject* key =
        PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(name.data()),
                              static_cast<Py_ssize_t>(2 * (name.size() - 1)), "replace", &order);
    PyObject* value = key ? variable_value(t, key) : nullptr;
    if (!value || PyDict_SetItem(dict, key, value) < 0) {
      Py_XDECREF(key);
      Py_XDECREF(value);
      Py_DECREF(dict);
      return nullptr;
    }
    Py_DECREF(key);
    Py_DECREF(value);
  }
  return dict;
}

// Runs `use` on a temporary variable-list handle of an object and closes it again.
template <class Table, class Use>
PyObject* with_variables(const char* type_name, Table* table, Use&& use) {
  RecordFileVariableListHandle list{};
  CALL_OR_RAISE(type_name, "getVariableList", table->getVariableList(table, &list));
  PyObject* result = use(&list);
  const RecordFileStatus status = list.close(&list);
  if (status != RECORD_FILE_OK) {
    Py_XDECREF(result);
    return status_error("VarList", "close", status);
  }
  return result;
}

template <class Object>
PyObject* variable_of(const char* type_name, PyObject* self, PyObject* key) {
  CHECK_OPEN(self, type_name);
  if (!PyUnicode_Check(key)) {
    PyErr_SetString(PyExc_TypeError, "Key must be a string");
    return nullptr;
  }
  return with_variables(
      type_name, &as<Object>(self)->table,
      [key](RecordFileVariableListHandle* list) { return variable_value(list, key); });
}

template <class Object>
PyObject* variables_of(const char* type_name, PyObject* self) {
  CHECK_OPEN(self, type_name);
  return with_variables(type_name, &as<Object>(self)->table, variables_dict);
}

template <class Object>
PyObject* var_list_of(const char* type_name, PyObject* self) {
  CHECK_OPEN(self, type_name);
  auto* table = &as<Object>(self)->table;
  return filled_child<VarListObject>(
      "VarList", g_varlist, nullptr, type_name, "getVariableList",
      [table](RecordFileVariableListHandle* out) { return table->getVariableList(table, out); });
}

// ---- hash and equality -----------------------------------------------------------------

template <class Object>
Py_hash_t hash_of(const char* type_name, PyObject* self) {
  if (!is_open(self)) {
    closed_error(type_name);
    return -1;
  }
  auto* table = &as<Object>(self)->table;
  uintptr_t address = 0;
  const RecordFileStatus status = table->hash(table, &address);
  if (status != RECORD_FILE_OK) {
    status_error(type_name, "hash", status);
    return -1;
  }
  const Py_hash_t h = static_cast<Py_hash_t>(address >> 4);
  return h == -1 ? -2 : h;
}

template <class Object>
PyObject* compare(const char* type_name, PyTypeObject* type, PyObject* self, PyObject* other,
                  int op) {
  if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
  CHECK_OPEN(self, type_name);
  if (!PyObject_TypeCheck(other, type)) Py_RETURN_FALSE;
  CHECK_OPEN(other, type_name);
  auto* table = &as<Object>(self)->table;
  int32_t same = 0;
  CALL_OR_RAISE(type_name, "equal", table->equal(table, &as<Object>(other)->table, &same));
  return PyBool_FromLong(same);
}

// ---- Closable --------------------------------------------------------------------------

int Closable_init(PyObject* self, PyObject*, PyObject*) {
  set_open(self, false);
  return 0;
}

int keep_init(PyObject*, PyObject*, PyObject*) { return 0; }

PyObject* Closable_enter(PyObject* self, PyObject*) { return Py_NewRef(self); }

PyObject* Closable_exit(PyObject* self, PyObject*) {
  PyObject* result = PyObject_CallMethod(self, "close", nullptr);
  if (!result) PyErr_Clear();  // the outcome of close is disregarded
  Py_XDECREF(result);
  Py_RETURN_NONE;
}

PyObject* Closable_close(PyObject* self, PyObject*) {
  if (!is_open(self)) {
    PyErr_SetString(PyExc_ValueError, "Handle is already closed");
    return nullptr;
  }
  set_open(self, false);
  Py_RETURN_NONE;
}

void close_if_open(PyObject* self) {
  if (!is_open(self)) return;
  PyObject* result = PyObject_CallMethod(self, "close", nullptr);
  if (!result) PyErr_WriteUnraisable(self);
  Py_XDECREF(result);
}

template <void (*Drop)(PyObject*)>
void finalize(PyObject* self) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  Drop(self);
  close_if_open(self);
  PyErr_Restore(type, value, traceback);
}

void drop_nothing(PyObject*) {}
void drop_file(PyObject* self) {
  Py_CLEAR(as<FileObject>(self)->root);
  Py_CLEAR(as<FileObject>(self)->path);
}
void drop_run(PyObject* self) { Py_CLEAR(as<RunObject>(self)->file); }
void drop_trace(PyObject* self) {
  Py_CLEAR(as<TraceObject>(self)->run);
  Py_CLEAR(as<TraceObject>(self)->data);
}

template <void (*Drop)(PyObject*)>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  if (PyObject_CallFinalizerFromDealloc(self) < 0) return;
  Drop(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyMethodDef Closable_methods[] = {
    {"__enter__", Closable_enter, METH_NOARGS, "Enter a runtime context"},
    {"__exit__", Closable_exit, METH_VARARGS, "Exit the runtime context & close the handle"},
    {"close", Closable_close, METH_NOARGS, "Close the handle"},
    {nullptr, nullptr, 0, nullptr}};

// ---- File ------------------------------------------------------------------------------

PyObject* File_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {
      "", "open_type", "section_size", "reserve_count", "growth_rate", nullptr};
  PyObject* file_path = nullptr;
  int open_type = RECORD_FILE_OPEN_EXISTING, section_size = 0, reserve_count = 0, growth_rate = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$iiii", const_cast<char**>(keywords),
                                   &file_path, &open_type, &section_size, &reserve_count,
                                   &growth_rate))
    return nullptr;
  PyObject* text = nullptr;
  if (!PyUnicode_FSDecoder(file_path, &text)) return nullptr;
  std::u16string path;
  const bool converted = utf16_name(text, path);
  Py_DECREF(text);
  if (!converted) return nullptr;
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  FileObject* file = as<FileObject>(self);
  file->options = {static_cast<uint32_t>(section_size), static_cast<uint32_t>(reserve_count),
                   static_cast<uint32_t>(growth_rate)};
  RecordFileStatus status;
  Py_BEGIN_ALLOW_THREADS status =
      OpenRecordFileHandleW(path.c_str(), open_type, &file->options, &file->table);
  Py_END_ALLOW_THREADS if (status != RECORD_FILE_OK) {
    Py_DECREF(self);
    PyErr_Format(PyExc_FileNotFoundError, "Open failed: %d", static_cast<int>(status));
    return nullptr;
  }
  file->path = Py_NewRef(file_path);
  set_open(self, true);
  return self;
}

PyObject* timestamp(int64_t seconds) {
  PyObject* datetime = PyImport_ImportModule("datetime");
  if (!datetime) return nullptr;
  PyObject* cls = PyObject_GetAttrString(datetime, "datetime");
  Py_DECREF(datetime);
  if (!cls) return nullptr;
  PyObject* result =
      PyObject_CallMethod(cls, "fromtimestamp", "L", static_cast<long long>(seconds));
  Py_DECREF(cls);
  return result;
}

PyObject* File_modified(PyObject* self, void*) {
  CHECK_OPEN(self, "File");
  auto* t = &as<FileObject>(self)->table;
  int64_t seconds = 0;
  CALL_OR_RAISE("File", "getLastModifiedOn", t->getLastModifiedOn(t, &seconds));
  return timestamp(seconds);
}

PyObject* File_created_on(PyObject* self, void*) {
  CHECK_OPEN(self, "File");
  auto* t = &as<FileObject>(self)->table;
  int64_t seconds = 0;
  CALL_OR_RAISE("File", "getCreatedOn", t->getCreatedOn(t, &seconds));
  return timestamp(seconds);
}

PyObject* File_num_runs(PyObject* self, void*) {
  CHECK_OPEN(self, "File");
  auto* t = &as<FileObject>(self)->table;
  int32_t n = 0;
  CALL_OR_RAISE("File", "getRunCount", t->getRunCount(t, &n));
  return PyLong_FromUnsignedLong(static_cast<uint32_t>(n));
}

PyObject* File_root(PyObject* self, void*) {
  CHECK_OPEN(self, "File");
  FileObject* file = as<FileObject>(self);
  if (!file->root) {
    file->root = make_child("Call", g_call, nullptr);
    if (!file->root) {
      PyErr_SetString(PyExc_MemoryError, "Failed to allocate Call Handle");
      return nullptr;
    }
  }
  if (!is_open(file->root)) {
    CallObject* root = as<CallObject>(file->root);
    std::memset(&root->table, 0, sizeof root->table);
    CALL_OR_RAISE("File", "getRoot", file->table.getRoot(&file->table, &root->table));
    set_open(file->root, true);
  }
  return Py_NewRef(file->root);
}

PyObject* File_vars(PyObject* self, void*) { return var_list_of<FileObject>("File", self); }

PyObject* File_close(PyObject* self, PyObject*) {
  CHECK_OPEN(self, "File");
  auto* t = &as<FileObject>(self)->table;
  const RecordFileStatus status = t->close(t);
  set_open(self, false);
  if (status != RECORD_FILE_OK) return status_error("File", "close", status);
  Py_RETURN_NONE;
}

PyObject* File_variables(PyObject* self, PyObject*) {
  return variables_of<FileObject>("File", self);
}
PyObject* File_var(PyObject* self, PyObject* key) {
  return variable_of<FileObject>("File", self, key);
}

bool int32_argument(PyObject* value, int& out) { return PyArg_Parse(value, "i", &out) != 0; }

PyObject* File_get_run(PyObject* self, PyObject* index_object) {
  CHECK_OPEN(self, "File");
  int index = 0;
  if (!int32_argument(index_object, index)) return nullptr;
  auto* t = &as<FileObject>(self)->table;
  int32_t count = 0;
  CALL_OR_RAISE("File", "getRunCount", t->getRunCount(t, &count));
  if (index >= count || index < -count) {
    PyErr_SetString(PyExc_IndexError, "Index out of range");
    return nullptr;
  }
  if (index < 0) index += count;
  return filled_child<RunObject>(
      "Run", g_run, self, "File", "getRun",
      [t, index](RecordFileRunHandle* out) { return t->getRun(t, index, out); });
}

PyObject* File_fetch_run(PyObject* self, PyObject* id_object) {
  CHECK_OPEN(self, "File");
  int id = 0;
  if (!int32_argument(id_object, id)) return nullptr;
  if (id < 0) {
    PyErr_SetString(PyExc_ValueError, "Invalid Id");
    return nullptr;
  }
  auto* t = &as<FileObject>(self)->table;
  return filled_child<RunObject>(
      "Run", g_run, self, "File", "fetchRun",
      [t, id](RecordFileRunHandle* out) { return t->fetchRun(t, static_cast<uint32_t>(id), out); });
}

PyObject* File_repr(PyObject* self) {
  return PyUnicode_FromFormat("File(%R)",
                              as<FileObject>(self)->path ? as<FileObject>(self)->path : Py_None);
}

PyMemberDef File_members[] = {
    {"path", T_OBJECT, offsetof(FileObject, path), READONLY, "Path of the file"},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef File_getset[] = {
    {"created", File_created_on, nullptr, "The 'created on' datetime", nullptr},
    {"modified", File_modified, nullptr, "The 'modified on' datetime", nullptr},
    {"num_runs", File_num_runs, nullptr, "The number of runs in file", nullptr},
    {"root", File_root, nullptr, "The root call for the file", nullptr},
    {"_vars", File_vars, nullptr, "Return the file's VarList", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef File_methods[] = {
    {"close", File_close, METH_NOARGS, "Closes the record file"},
    {"_variables", File_variables, METH_NOARGS, "Retrieve the file's variables"},
    {"_get_run", File_get_run, METH_O, "Get a run handle by index"},
    {"_fetch_run", File_fetch_run, METH_O, "Fetch a run handle by id"},
    {"_var", File_var, METH_O, "Get a variable"},
    {nullptr, nullptr, 0, nullptr}};

// ---- Call ------------------------------------------------------------------------------

PyObject* Call_id(PyObject* self, void*) {
  CHECK_OPEN(self, "Call");
  auto* t = &as<CallObject>(self)->table;
  int32_t id = 0;
  CALL_OR_RAISE("Call", "getId", t->getId(t, &id));
  return PyLong_FromUnsignedLong(static_cast<uint32_t>(id));
}

PyObject* Call_num_calls(PyObject* self, void*) {
  CHECK_OPEN(self, "Call");
  auto* t = &as<CallObject>(self)->table;
  int32_t n = 0;
  CALL_OR_RAISE("Call", "getCallCount", t->getCallCount(t, &n));
  return PyLong_FromUnsignedLong(static_cast<uint32_t>(n));
}

PyObject* Call_parent(PyObject* self, void*) {
  CHECK_OPEN(self, "Call");
  auto* t = &as<CallObject>(self)->table;
  return filled_child<CallObject>("Call", g_call, nullptr, "Call", "getParent",
                                  [t](RecordFileCallHandle* out) { return t->getParent(t, out); });
}

PyObject* Call_vars(PyObject* self, void*) { return var_list_of<CallObject>("Call", self); }

PyObject* Call_close(PyObject* self, PyObject*) {
  CHECK_OPEN(self, "Call");
  auto* t = &as<CallObject>(self)->table;
  CALL_OR_RAISE("Call", "close", t->close(t));
  set_open(self, false);
  Py_RETURN_NONE;
}

PyObject* Call_variables(PyObject* self, PyObject*) {
  return variables_of<CallObject>("Call", self);
}
PyObject* Call_var(PyObject* self, PyObject* key) {
  return variable_of<CallObject>("Call", self, key);
}

PyObject* Call_fetch(PyObject* self, PyObject* id_object) {
  CHECK_OPEN(self, "Call");
  int id = 0;
  if (!int32_argument(id_object, id)) return nullptr;
  if (id < 0) {
    PyErr_SetString(PyExc_ValueError, "Invalid Id");
    return nullptr;
  }
  auto* t = &as<CallObject>(self)->table;
  return filled_child<CallObject>("Call", g_call, nullptr, "Call", "fetchCall",
                                  [t, id](RecordFileCallHandle* out) {
                                    return t->fetchCall(t, static_cast<uint32_t>(id), out);
                                  });
}

PyObject* Call_get(PyObject* self, PyObject* index_object) {
  CHECK_OPEN(self, "Call");
  int index = 0;
  if (!int32_argument(index_object, index)) return nullptr;
  auto* t = &as<CallObject>(self)->table;
  int32_t count = 0;
  CALL_OR_RAISE("Call", "getCallCount", t->getCallCount(t, &count));
  if (index >= count || index < -count) {
    PyErr_SetString(PyExc_IndexError, "Index out of range");
    return nullptr;
  }
  if (index < 0) index += count;
  return filled_child<CallObject>(
      "Call", g_call, nullptr, "Call", "getCall",
      [t, index](RecordFileCallHandle* out) { return t->getCall(t, index, out); });
}

Py_hash_t Call_hash(PyObject* self) { return hash_of<CallObject>("Call", self); }
PyObject* Call_compare(PyObject* self, PyObject* other, int op) {
  return compare<CallObject>("Call", g_call, self, other, op);
}

PyObject* Call_repr(PyObject* self) {
  CHECK_OPEN(self, "Call");
  auto* t = &as<CallObject>(self)->table;
  int32_t id = 0;
  CALL_OR_RAISE("Call", "getId", t->getId(t, &id));
  return PyUnicode_FromFormat("<Call(%u)>", static_cast<unsigned>(id));
}

PyGetSetDef Call_getset[] = {
    {"id", Call_id, nullptr, "Returns call handle id", nullptr},
    {"num_calls", Call_num_calls, nullptr, "Returns number of sub call handles", nullptr},
    {"parent", Call_parent, nullptr, "Return the parent call handle", nullptr},
    {"_vars", Call_vars, nullptr, "Return the node's VarList", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef Call_methods[] = {
    {"close", Call_close, METH_NOARGS, "Closes the call handle"},
    {"_variables", Call_variables, METH_NOARGS, "Retrieve the call's variables"},
    {"_fetch", Call_fetch, METH_O, "Fetch a call handle by id"},
    {"_get", Call_get, METH_O, "Get a call handle by index"},
    {"_var", Call_var, METH_O, "Get a variable"},
    {nullptr, nullptr, 0, nullptr}};

// ---- Run -------------------------------------------------------------------------------

PyObject* Run_new(PyTypeObject* type, PyObject* args, PyObject*) {
  PyObject* file = nullptr;
  if (!PyArg_ParseTuple(args, "O", &file)) return nullptr;
  if (!PyObject_TypeCheck(file, g_file)) {
    PyErr_Format(PyExc_TypeError, "File expected, got %R", file);
    return nullptr;
  }
  PyObject* self = type->tp_alloc(type, 0);
  if (self) as<RunObject>(self)->file = Py_NewRef(file);
  return self;
}

PyObject* Run_id(PyObject* self, void*) {
  CHECK_OPEN(self, "Run");
  auto* t = &as<RunObject>(self)->table;
  int32_t id = 0;
  CALL_OR_RAISE("Run", "getId", t->getId(t, &id));
  return PyLong_FromUnsignedLong(static_cast<uint32_t>(id));
}

PyObject* Run_num_traces(PyObject* self, void*) {
  CHECK_OPEN(self, "Run");
  auto* t = &as<RunObject>(self)->table;
  int32_t n = 0;
  CALL_OR_RAISE("Run", "getTraceCount", t->getTraceCount(t, &n));
  return PyLong_FromUnsignedLong(static_cast<uint32_t>(n));
}

PyObject* Run_vars(PyObject* self, void*) { return var_list_of<RunObject>("Run", self); }

PyObject* Run_close(PyObject* self, PyObject*) {
  CHECK_OPEN(self, "Run");
  auto* t = &as<RunObject>(self)->table;
  CALL_OR_RAISE("Run", "close", t->close(t));
  set_open(self, false);
  Py_RETURN_NONE;
}

PyObject* Run_variables(PyObject* self, PyObject*) { return variables_of<RunObject>("Run", self); }
PyObject* Run_subscript(PyObject* self, PyObject* key) {
  return variable_of<RunObject>("Run", self, key);
}

PyObject* Run_trace(PyObject* self, PyObject* ident) {
  CHECK_OPEN(self, "Run");
  auto* t = &as<RunObject>(self)->table;
  if (PyLong_CheckExact(ident)) {
    int index = 0;
    if (!int32_argument(ident, index)) return nullptr;
    if (index < 0) {
      PyErr_SetString(PyExc_ValueError, "Index out of range");
      return nullptr;
    }
    return filled_child<TraceObject>(
        "Trace", g_trace, self, "Run", "getTrace",
        [t, index](RecordFileTraceHandle* out) { return t->getTrace(t, index, out); });
  }
  if (PyObject_TypeCheck(ident, g_call)) {
    auto* call = &as<CallObject>(ident)->table;
    return filled_child<TraceObject>(
        "Trace", g_trace, self, "Run", "fetchTrace",
        [t, call](RecordFileTraceHandle* out) { return t->fetchTrace(t, call, out); });
  }
  PyErr_Format(PyExc_TypeError, "%R is not an index or Call object", ident);
  return nullptr;
}

Py_hash_t Run_hash(PyObject* self) { return hash_of<RunObject>("Run", self); }
PyObject* Run_compare(PyObject* self, PyObject* other, int op) {
  return compare<RunObject>("Run", g_run, self, other, op);
}

PyObject* Run_repr(PyObject* self) {
  CHECK_OPEN(self, "Run");
  auto* t = &as<RunObject>(self)->table;
  int32_t id = 0;
  CALL_OR_RAISE("Run", "getId", t->getId(t, &id));
  return PyUnicode_FromFormat("<Run(%u)>", static_cast<unsigned>(id));
}

PyMemberDef Run_members[] = {
    {"file", T_OBJECT, offsetof(RunObject, file), READONLY, "File run is from"},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef Run_getset[] = {
    {"id", Run_id, nullptr, "Returns run handle id", nullptr},
    {"num_traces", Run_num_traces, nullptr, "Returns number of traces", nullptr},
    {"_vars", Run_vars, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef Run_methods[] = {
    {"close", Run_close, METH_NOARGS, "Close the run handle"},
    {"_variables", Run_variables, METH_NOARGS, "Retrieve the run's variables"},
    {"trace", Run_trace, METH_O, "Get a trace handle"},
    {nullptr, nullptr, 0, nullptr}};

// ---- Trace -----------------------------------------------------------------------------

PyObject* Trace_new(PyTypeObject* type, PyObject* args, PyObject*) {
  PyObject* run = nullptr;
  if (!PyArg_ParseTuple(args, "O", &run)) return nullptr;
  if (!PyObject_TypeCheck(run, g_run)) {
    PyErr_Format(PyExc_TypeError, "Run expected, got %R", run);
    return nullptr;
  }
  PyObject* self = type->tp_alloc(type, 0);
  if (self) as<TraceObject>(self)->run = Py_NewRef(run);
  return self;
}

PyObject* Trace_id(PyObject* self, void*) {
  CHECK_OPEN(self, "Trace");
  auto* t = &as<TraceObject>(self)->table;
  int32_t id = 0;
  CALL_OR_RAISE("Trace", "getId", t->getId(t, &id));
  return PyLong_FromUnsignedLong(static_cast<uint32_t>(id));
}

PyObject* unsupported_type(int32_t code) {
  PyErr_Format(PyExc_TypeError, "Unsupported Type: %d", static_cast<int>(code));
  return nullptr;
}

PyObject* Trace_datatype(PyObject* self, void*) {
  CHECK_OPEN(self, "Trace");
  auto* t = &as<TraceObject>(self)->table;
  int32_t code = 0;
  CALL_OR_RAISE("Trace", "getDataType", t->getDataType(t, &code));
  PyObject* type;
  switch (code) {
    case 0:
      type = reinterpret_cast<PyObject*>(Py_TYPE(Py_None));
      break;
    case 1:
      type = reinterpret_cast<PyObject*>(&PyBool_Type);
      break;
    case 2:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      type = reinterpret_cast<PyObject*>(&PyLong_Type);
      break;
    case 8:
    case 9:
    case 128:
    case 129:
      type = reinterpret_cast<PyObject*>(&PyUnicode_Type);
      break;
    case 32:
    case 33:
      type = reinterpret_cast<PyObject*>(&PyFloat_Type);
      break;
    case 64:
    case 65:
      type = reinterpret_cast<PyObject*>(&PyComplex_Type);
      break;
    case 255:
      type = reinterpret_cast<PyObject*>(&PyBytes_Type);
      break;
    default:
      return unsupported_type(code);
  }
  return Py_NewRef(type);
}

PyObject* Trace_domain(PyObject* self, void*) {
  CHECK_OPEN(self, "Trace");
  auto* t = &as<TraceObject>(self)->table;
  return filled_child<TraceObject>(
      "Trace", g_trace, as<TraceObject>(self)->run, "Trace", "getDomain",
      [t](RecordFileTraceHandle* out) { return t->getDomain(t, out); });
}

PyObject* Trace_size(PyObject* self, void*) {
  CHECK_OPEN(self, "Trace");
  auto* t = &as<TraceObject>(self)->table;
  uint64_t size = 0;
  CALL_OR_RAISE("Trace", "getSize", t->getSize(t, &size));
  return PyLong_FromUnsignedLongLong(size);
}

PyObject* Trace_call(PyObject* self, void*) {
  CHECK_OPEN(self, "Trace");
  auto* t = &as<TraceObject>(self)->table;
  return filled_child<CallObject>("Call", g_call, nullptr, "Trace", "getCall",
                                  [t](RecordFileCallHandle* out) { return t->getCall(t, out); });
}

struct Element {
  int size;
  const char* typecode;
  uint32_t requested;
};

// Element kinds of `data`: widths as stored; on this platform the array module's 4-byte
// integer codes are "i" and "I", and its 2-byte character code is wider than 2 bytes, so
// wide characters come as unsigned 16-bit integers.
bool element_of(int32_t code, Element& out) {
  switch (code) {
    case 1:
    case 2:
      out = {1, "B", 2};
      return true;
    case 8:
      out = {1, "B", 8};
      return true;
    case 9:
      out = {2, "H", 9};
      return true;
    case 16:
      out = {2, "h", 16};
      return true;
    case 17:
      out = {2, "H", 17};
      return true;
    case 18:
      out = {4, "i", 18};
      return true;
    case 19:
      out = {4, "I", 19};
      return true;
    case 20:
      out = {4, "i", 20};
      return true;
    case 21:
      out = {4, "I", 21};
      return true;
    case 32:
      out = {4, "f", 32};
      return true;
    case 33:
      out = {8, "d", 33};
      return true;
    default:
      return false;
  }
}

PyObject* Trace_data(PyObject* self, void*) {
  CHECK_OPEN(self, "Trace");
  TraceObject* trace = as<TraceObject>(self);
  if (trace->data) return Py_NewRef(trace->data);
  auto* t = &trace->table;
  int32_t code = 0;
  CALL_OR_RAISE("Trace", "getDataType", t->getDataType(t, &code));
  Element element{};
  if (!element_of(code, element)) return unsupported_type(code);
  uint64_t count = 0;
  CALL_OR_RAISE("Trace", "getSize", t->getSize(t, &count));
  if (count > static_cast<uint64_t>(PY_SSIZE_T_MAX) / element.size) {
    PyErr_Format(PyExc_MemoryError, "Unable to allocate %llu bytes",
                 static_cast<unsigned long long>(count * element.size));
    return nullptr;
  }
  const Py_ssize_t bytes_count = static_cast<Py_ssize_t>(count * element.size);
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, bytes_count);
  if (!bytes) {
    PyErr_Format(PyExc_MemoryError, "Unable to allocate %llu bytes",
                 static_cast<unsigned long long>(bytes_count));
    return nullptr;
  }
  if (count > 0) {
    RecordFileStatus status = t->seek(t, 0, 0);
    if (status != RECORD_FILE_OK) {
      Py_DECREF(bytes);
      return status_error("Trace", "seek", status);
    }
    char* place = PyBytes_AS_STRING(bytes);
    uint64_t remaining = count;
    while (remaining > 0) {
      const int32_t want = static_cast<int32_t>(std::min<uint64_t>(remaining, INT32_MAX));
      int32_t got = 0;
      status = t->readValues(t, place, element.size, element.requested, want, &got);
      if (status != RECORD_FILE_OK) {
        Py_DECREF(bytes);
        return status_error("Trace", "readValues", status);
      }
      if (got <= 0) {
        // The trace holds fewer values than its size says: raise rather than loop forever.
        Py_DECREF(bytes);
        PyErr_Format(PyExc_ValueError, "Trace: readValues read no value with %llu values left",
                     static_cast<unsigned long long>(remaining));
        return nullptr;
      }
      place += static_cast<std::ptrdiff_t>(got) * element.size;
      remaining -= static_cast<uint64_t>(got);
    }
  }
  PyObject* array_module = PyImport_ImportModule("array");
  PyObject* array = array_module
                        ? PyObject_CallMethod(array_module, "array", "sO", element.typecode, bytes)
                        : nullptr;
  Py_XDECREF(array_module);
  Py_DECREF(bytes);
  if (!array) return nullptr;
  trace->data = array;
  return Py_NewRef(array);
}

PyObject* Trace_vars(PyObject* self, void*) { return var_list_of<TraceObject>("Trace", self); }

PyObject* Trace_close(PyObject* self, PyObject*) {
  CHECK_OPEN(self, "Trace");
  auto* t = &as<TraceObject>(self)->table;
  CALL_OR_RAISE("Trace", "close", t->close(t));
  set_open(self, false);
  Py_RETURN_NONE;
}

PyObject* Trace_variables(PyObject* self, PyObject*) {
  return variables_of<TraceObject>("Trace", self);
}
PyObject* Trace_subscript(PyObject* self, PyObject* key) {
  return variable_of<TraceObject>("Trace", self, key);
}
Py_hash_t Trace_hash(PyObject* self) { return hash_of<TraceObject>("Trace", self); }
PyObject* Trace_compare(PyObject* self, PyObject* other, int op) {
  return compare<TraceObject>("Trace", g_trace, self, other, op);
}

PyObject* Trace_repr(PyObject* self) {
  CHECK_OPEN(self, "Trace");
  auto* t = &as<TraceObject>(self)->table;
  int32_t id = 0;
  CALL_OR_RAISE("Trace", "getId", t->getId(t, &id));
  return PyUnicode_FromFormat("<Trace(%u)>", static_cast<unsigned>(id));
}

PyMemberDef Trace_members[] = {
    {"run", T_OBJECT, offsetof(TraceObject, run), READONLY, "Run trace is from"},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef Trace_getset[] = {
    {"id", Trace_id, nullptr, nullptr, nullptr},
    {"datatype", Trace_datatype, nullptr, "Returns the trace datatype", nullptr},
    {"_domain", Trace_domain, nullptr, "Returns the domain", nullptr},
    {"size", Trace_size, nullptr, "Returns the size", nullptr},
    {"call", Trace_call, nullptr, "Returns the associated call", nullptr},
    {"data", Trace_data, nullptr, "Returns the sample values", nullptr},
    {"_vars", Trace_vars, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef Trace_methods[] = {
    {"close", Trace_close, METH_NOARGS, "Close the trace"},
    {"_variables", Trace_variables, METH_NOARGS, "Retrieve the trace's variables"},
    {nullptr, nullptr, 0, nullptr}};

// ---- VarList ---------------------------------------------------------------------------

PyObject* list_closed() {
  PyErr_SetString(PyExc_ValueError, "Variable List handle is closed");
  return nullptr;
}

PyObject* VarList_subscript(PyObject* self, PyObject* key) {
  if (!is_open(self)) return list_closed();
  return variable_value(&as<VarListObject>(self)->table, key);
}

PyObject* VarList_asdict(PyObject* self, PyObject*) {
  if (!is_open(self)) return list_closed();
  return variables_dict(&as<VarListObject>(self)->table);
}

PyObject* VarList_close(PyObject* self, PyObject*) {
  if (!is_open(self)) return list_closed();
  auto* t = &as<VarListObject>(self)->table;
  const RecordFileStatus status = t->close(t);
  if (status != RECORD_FILE_OK) {
    PyErr_Format(PyExc_ValueError, "Close failed: %d", static_cast<int>(status));
    return nullptr;
  }
  set_open(self, false);
  Py_RETURN_NONE;
}

Py_hash_t VarList_hash(PyObject* self) { return hash_of<VarListObject>("VarList", self); }
PyObject* VarList_compare(PyObject* self, PyObject* other, int op) {
  return compare<VarListObject>("VarList", g_varlist, self, other, op);
}

PyMethodDef VarList_methods[] = {
    {"asdict", VarList_asdict, METH_NOARGS, "Convert var list to dict"},
    {"close", VarList_close, METH_NOARGS, "Closes the var list handle"},
    {nullptr, nullptr, 0, nullptr}};

// ---- module ----------------------------------------------------------------------------

PyTypeObject* make_type(PyType_Spec& spec, PyTypeObject* base) {
  PyObject* bases = base ? PyTuple_Pack(1, reinterpret_cast<PyObject*>(base)) : nullptr;
  if (base && !bases) return nullptr;
  PyObject* type = PyType_FromSpecWithBases(&spec, bases);
  Py_XDECREF(bases);
  return reinterpret_cast<PyTypeObject*>(type);
}

#define SLOT(id, fn) \
  { id, reinterpret_cast<void*>(fn) }
#define DOC(text) \
  { Py_tp_doc, const_cast<char*>(text) }

PyType_Slot Closable_slots[] = {SLOT(Py_tp_init, Closable_init),
                                SLOT(Py_tp_methods, Closable_methods),
                                SLOT(Py_tp_dealloc, dealloc<drop_nothing>),
                                SLOT(Py_tp_finalize, finalize<drop_nothing>),
                                {0, nullptr}};
PyType_Spec Closable_spec = {"_curvo.Closable", sizeof(ClosableObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Closable_slots};

PyType_Slot File_slots[] = {
    SLOT(Py_tp_new, File_new),
    SLOT(Py_tp_init, keep_init),
    SLOT(Py_tp_members, File_members),
    SLOT(Py_tp_getset, File_getset),
    SLOT(Py_tp_methods, File_methods),
    SLOT(Py_tp_repr, File_repr),
    SLOT(Py_tp_dealloc, dealloc<drop_file>),
    SLOT(Py_tp_finalize, finalize<drop_file>),
    DOC("File(file_path, /, open_type=OPEN_EXISTING, section_size=DEFAULT,\n"
        "     reserve_count=DEFAULT, growth_rate=DEFAULT)\n\n"
        "Opens or creates a file at the provided file path"),
    {0, nullptr}};
PyType_Spec File_spec = {"_curvo.File", sizeof(FileObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, File_slots};

PyType_Slot Call_slots[] = {SLOT(Py_tp_getset, Call_getset),
                            SLOT(Py_tp_methods, Call_methods),
                            SLOT(Py_tp_hash, Call_hash),
                            SLOT(Py_tp_richcompare, Call_compare),
                            SLOT(Py_tp_repr, Call_repr),
                            DOC("Call()\n\nBlah de blah"),
                            {0, nullptr}};
PyType_Spec Call_spec = {"_curvo.Call", sizeof(CallObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Call_slots};

PyType_Slot Run_slots[] = {SLOT(Py_tp_new, Run_new),
                           SLOT(Py_tp_init, keep_init),
                           SLOT(Py_tp_members, Run_members),
                           SLOT(Py_tp_getset, Run_getset),
                           SLOT(Py_tp_methods, Run_methods),
                           SLOT(Py_mp_subscript, Run_subscript),
                           SLOT(Py_tp_hash, Run_hash),
                           SLOT(Py_tp_richcompare, Run_compare),
                           SLOT(Py_tp_repr, Run_repr),
                           SLOT(Py_tp_dealloc, dealloc<drop_run>),
                           SLOT(Py_tp_finalize, finalize<drop_run>),
                           DOC("Run()\n\nBlah de blah"),
                           {0, nullptr}};
PyType_Spec Run_spec = {"_curvo.Run", sizeof(RunObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Run_slots};

PyType_Slot Trace_slots[] = {SLOT(Py_tp_new, Trace_new),
                             SLOT(Py_tp_init, keep_init),
                             SLOT(Py_tp_members, Trace_members),
                             SLOT(Py_tp_getset, Trace_getset),
                             SLOT(Py_tp_methods, Trace_methods),
                             SLOT(Py_mp_subscript, Trace_subscript),
                             SLOT(Py_tp_hash, Trace_hash),
                             SLOT(Py_tp_richcompare, Trace_compare),
                             SLOT(Py_tp_repr, Trace_repr),
                             SLOT(Py_tp_dealloc, dealloc<drop_trace>),
                             SLOT(Py_tp_finalize, finalize<drop_trace>),
                             DOC("Trace()\n\nBlah de blah"),
                             {0, nullptr}};
PyType_Spec Trace_spec = {"_curvo.Trace", sizeof(TraceObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Trace_slots};

PyType_Slot VarList_slots[] = {
    SLOT(Py_mp_subscript, VarList_subscript), SLOT(Py_tp_methods, VarList_methods),
    SLOT(Py_tp_hash, VarList_hash),           SLOT(Py_tp_richcompare, VarList_compare),
    DOC("VarList()\n\nBlah de blah"),         {0, nullptr}};
PyType_Spec VarList_spec = {"_curvo.VarList", sizeof(VarListObject), 0, Py_TPFLAGS_DEFAULT,
                            VarList_slots};

PyModuleDef curvo_module = {PyModuleDef_HEAD_INIT,
                            "_curvo",
                            "Ventrix Curvo module",
                            -1,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__curvo() {
  g_closable = make_type(Closable_spec, nullptr);
  if (!g_closable) return nullptr;
  g_file = make_type(File_spec, g_closable);
  g_call = make_type(Call_spec, g_closable);
  g_run = make_type(Run_spec, g_closable);
  g_trace = make_type(Trace_spec, g_closable);
  g_varlist = make_type(VarList_spec, g_closable);
  if (!g_file || !g_call || !g_run || !g_trace || !g_varlist) return nullptr;
  PyObject* module = PyModule_Create(&curvo_module);
  if (!module) return nullptr;
  if (PyModule_AddStringConstant(module, "VERSION", "0.9.1a1") < 0 ||
      PyModule_AddIntConstant(module, "VERSION_HEX", 590241) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  const std::pair<const char*, PyTypeObject*> types[] = {
      {"Closable", g_closable}, {"File", g_file},   {"Call", g_call},
      {"Run", g_run},           {"Trace", g_trace}, {"VarList", g_varlist}};
  for (const auto& [name, type] : types) {
    if (PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
  }
  g_module = module;  // borrowed: the module lives for the rest of the process
  return module;
}
