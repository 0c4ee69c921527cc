#include <cmath>
#include <string>
#include <vector>

#include "json_reader.hpp"
#include "py_components.hpp"
#include "toolkit/result.hpp"
#include "utf8.hpp"

namespace tessary::py {
namespace {

bool is_mapping(PyObject* value) {
  if (PyDict_Check(value)) {
    return true;
  }
  static PyObject* mapping_type = [] {
    Ref abc = Ref::checked(PyImport_ImportModule("collections.abc"));
    return Ref::checked(PyObject_GetAttrString(abc.get(), "Mapping")).release();  // kept for good
  }();
  const int is = PyObject_IsInstance(value, mapping_type);
  if (is < 0) {
    throw_error_set();
  }
  return is != 0;
}

std::string_view utf8_of(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = check(PyUnicode_AsUTF8AndSize(str, &size));
  return {data, static_cast<size_t>(size)};
}

// Where the walk is, for messages: keys and indices from the root.
class Path {
 public:
  void push_key(PyObject* key) { steps_.push_back({key, 0}); }
  void push_index(Py_ssize_t index) { steps_.push_back({nullptr, index}); }
  void pop() { steps_.pop_back(); }
  size_t depth() const { return steps_.size(); }

  // "extra[2].color"; "the top level" at the root.
  std::string text() const {
    std::string out;
    for (const Step& step : steps_) {
      if (step.key == nullptr) {
        out += "[" + std::to_string(step.index) + "]";
      } else {
        out += (out.empty() ? "" : ".") + std::string(utf8_of(step.key));
      }
    }
    return out.empty() ? "the top level" : out;
  }

 private:
  struct Step {
    PyObject* key;  // a str the walk holds a reference to, or null for an index
    Py_ssize_t index;
  };
  std::vector<Step> steps_;
};

class ObjectWalk {
 public:
  explicit ObjectWalk(ComponentReader& reader) : reader_(reader) {}

  void value(PyObject* value, int depth) {
    if (PyUnicode_Check(value)) {
      const std::string_view text = utf8_of(value);
      reader_.add_input(utf8::count_valid(text));
      reader_.string(text);
    } else if (value == Py_None) {
      reader_.null();
    } else if (PyBool_Check(value)) {
      reader_.boolean(value == Py_True);
    } else if (PyLong_Check(value) || PyFloat_Check(value)) {
      number(value);
    } else if (PyList_Check(value) || PyTuple_Check(value)) {
      sequence(value, depth + 1);
    } else if (PyDict_Check(value)) {
      object(value, depth + 1);
    } else {
      PyErr_Format(PyExc_TypeError,
                   "component holds a value of type %s at %s (str, list, tuple, dict, int, float, "
                   "bool or None expected)",
                   Py_TYPE(value)->tp_name, path_.text().c_str());
      throw_error_set();
    }
  }

 private:
  void enter(int depth) {
    if (depth > JsonReader::max_depth) {
      PyErr_Format(PyExc_ValueError, "component nests deeper than %d levels at %s",
                   JsonReader::max_depth, path_.text().c_str());
      throw_error_set();
    }
  }

  // As json.dumps writes it: int and float by their own types' repr, whatever a subclass says.
  void number(PyObject* value) {
    std::string text;
    if (PyLong_Check(value)) {
      text = utf8_of(Ref::checked(PyLong_Type.tp_repr(value)).get());
    } else {
      const double d = PyFloat_AS_DOUBLE(value);
      text = std::isnan(d) ? "NaN"
             : std::isinf(d)
                 ? (d < 0 ? "-Infinity" : "Infinity")
                 : std::string(utf8_of(Ref::checked(PyFloat_Type.tp_repr(value)).get()));
    }
    reader_.add_input(text.size());
    reader_.number(text);
  }

  void sequence(PyObject* items, int depth) {
    enter(depth);
    const Ref hold = Ref::new_ref(items);
    reader_.begin_array();
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
      const Ref item = Ref::new_ref(PySequence_Fast_GET_ITEM(items, i));
      path_.push_index(i);
      value(item.get(), depth);
      path_.pop();
    }
    reader_.end_array();
  }

  void object(PyObject* dict, int depth) {
    enter(depth);
    const Ref hold = Ref::new_ref(dict);
    reader_.begin_object();
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(dict, &position, &key, &item)) {
      const Ref held_key = Ref::new_ref(key);
      const Ref held_item = Ref::new_ref(item);
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "component has a key of type %s at %s, where keys are str",
                     Py_TYPE(key)->tp_name, path_.text().c_str());
        throw_error_set();
      }
      const std::string_view name = utf8_of(key);
      reader_.add_input(utf8::count_valid(name));
      reader_.key(name);
      path_.push_key(key);
      value(item, depth);
      path_.pop();
    }
    reader_.end_object();
  }

  ComponentReader& reader_;
  Path path_;
};

}  // namespace

MappingTranslations::MappingTranslations(PyObject* mapping) : mapping_(mapping) {
  if (mapping_ != nullptr && !is_mapping(mapping_)) {
    PyErr_Format(PyExc_TypeError,
                 "argument 'translations': expected a mapping of str to str, got %s",
                 Py_TYPE(mapping_)->tp_name);
    throw_error_set();
  }
}

std::optional<std::string_view> MappingTranslations::find(std::string_view key) const {
  if (mapping_ == nullptr) {
    return std::nullopt;
  }
  const Ref name = Ref::checked(
      PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "surrogatepass"));
  if (PyDict_CheckExact(mapping_)) {
    PyObject* found = PyDict_GetItemWithError(mapping_, name.get());
    if (found == nullptr) {
      if (PyErr_Occurred()) {
        throw_error_set();
      }
      return std::nullopt;
    }
    found_ = Ref::new_ref(found);
  } else {
    found_ = Ref::steal(PyObject_GetItem(mapping_, name.get()));
    if (!found_) {
      if (!PyErr_ExceptionMatches(PyExc_KeyError)) {
        throw_error_set();
      }
      PyErr_Clear();
      return std::nullopt;
    }
  }
  if (!PyUnicode_Check(found_.get())) {
    PyErr_Format(PyExc_TypeError, "argument 'translations': the value of %R is %s, not str",
                 name.get(), Py_TYPE(found_.get())->tp_name);
    throw_error_set();
  }
  return utf8_of(found_.get());
}

void read_component_object(PyObject* component, ComponentReader& reader) {
  ObjectWalk(reader).value(component, 0);
}

}  // namespace tessary::py
