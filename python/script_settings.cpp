/*
 * Gives Python a Settings object that keeps the inputs as texts together with a decimal separator,
 * and turns them into the renderer's numbers on demand. Texts come from start-up values, files,
 * strings, pickles or single assignments, and they are stored without being judged as numbers.
 * ReadForRender does the conversion later, through a RecordingSource that remembers which field
 * was read, so that a failure can name its key and text. Errors of the settings layer are caught
 * at this border and rethrown as the module's own or as Python's KeyError and ValueError.
 */
#include "python/script_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <string_view>
#include <vector>
#include <unistd.h>

#include <QFileInfo>
#include <QLocale>
#include <QString>

#include "files/settings_files.h"
#include "heightfield/render.h"
#include "numbers/conversion_error.h"
#include "picture/picture_file_error.h"
#include "python/errors.h"
#include "settings/examples.h"
#include "settings/read_settings.h"
#include "settings/setting_names.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"
#include "work/resource_error.h"
#include "work/user_message.h"

namespace py = pybind11;

namespace ripplesmith_python {
namespace {

// As the window and the command line read numbers: the system locale's separator, "." when it has none.
std::string LocaleDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point.isEmpty() ? std::string(".") : point.toStdString();
}

// The texts source ReadSettings reads, remembering the last field it asked for: a text that does not
// convert is the one just asked for, since each text is converted as soon as it is read.
class RecordingSource : public settings::SettingsSource {
 public:
  RecordingSource(const settings::SettingsTexts& texts, const std::string& separator) : source_(texts, separator) {}
  // The name is noted before the text is fetched, so LastField is already right if the conversion
  // that follows fails.
  std::string FieldText(std::string_view name) const override {
    lastField_ = name;
    return source_.FieldText(name);
  }
  // Check boxes are not recorded: LastField must stay the last field read as a text, since those
  // are the ones converted to numbers.
  bool IsChecked(std::string_view name) const override { return source_.IsChecked(name); }
  std::string DecimalSeparator() const override { return source_.DecimalSeparator(); }
  const std::string& LastField() const { return lastField_; }

 private:
  settings::TextsSettingsSource source_;
  // Mutable because FieldText is const in the interface and still has to record the name.
  mutable std::string lastField_;
};

// A key that is not a str is a TypeError; a str that names no setting passes here and becomes a
// KeyError in KnownKey.
std::string KeyText(const py::handle& key) {
  if (!py::isinstance<py::str>(key))
    throw py::type_error("settings keys are texts such as 'wave1.wavelength', not " +
                         std::string(py::str(py::type::of(key).attr("__name__"))));
  return key.cast<std::string>();
}

// The key, or KeyError naming the keys there are: the settings layer's own message.
std::string KnownKey(const py::handle& key) {
  std::string name = KeyText(key);
  try {
    // Called for its exception alone, which it throws for an unknown key; whether the key is a
    // check box does not matter here.
    settings::IsCheckKey(name);
  } catch (const settings::SettingsError& error) {
    throw py::key_error(error.what());
  }
  return name;
}

// The text a Python value stands for: a str as it is; an int (or a numpy integer) in decimal; a float as its shortest text
// (repr), which reads back as the same float in Python and as the same typed text in the window; a bool
// as a check box's "true" or "false".
std::string ValueText(const std::string& key, const py::handle& value, const std::string& separator) {
  // The order of the tests below matters: bool comes before int, because Python's bool is a
  // subclass of int and True would otherwise be taken for a number. The key must be a known one,
  // as KnownKey ensures for __setitem__.
  const bool check = settings::IsCheckKey(key);
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::bool_>(value)) {
    if (!check) throw py::type_error(key + " takes a number as a text, an int or a float, not a bool");
    return value.cast<bool>() ? "true" : "false";
  }
  // A text or a bool has returned by now, so anything left is refused for a check box, the ints 0
  // and 1 included.
  if (check)
    throw py::type_error(key + " is a check box: it takes True, False, 'true' or 'false', not " +
                         std::string(py::str(py::type::of(value).attr("__name__"))));
  // Integers of any kind (numpy's too) by their index.
  if (py::isinstance<py::int_>(value) || (!py::isinstance<py::float_>(value) && PyIndex_Check(value.ptr())))
    return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()))).cast<std::string>();
  // numpy's float64 derives from Python's float and is taken here. Its float32 does not, and has
  // no index either, so it ends at the TypeError below.
  if (py::isinstance<py::float_>(value)) {
    const double number = value.cast<double>();
    // Infinity and NaN are refused at the assignment, with key and text attached, while an
    // unreadable str is kept until the settings are rendered.
    if (!std::isfinite(number))
      throw SettingsFault(key + ": " + py::repr(value).cast<std::string>() + " is not a number a field can hold", key,
                          py::repr(value).cast<std::string>());
    char buffer[32];
    // Without a format, to_chars writes the shortest text that reads back as the same double,
    // always with a point whatever the locale. That is at most 24 characters, so the buffer
    // suffices. A whole number has no fraction: 24.0 becomes "24".
    const auto written = std::to_chars(std::begin(buffer), std::end(buffer), number);
    std::string text(buffer, written.ptr);
    // The text will be read with the object's own separator, so the point has to match it: with
    // ",", 0.5 is stored as "0,5". A text without a point, such as "1e-07", stays as it is.
    if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
    return text;
  }
  throw py::type_error(key + " takes a text, an int or a float, not " +
                       std::string(py::str(py::type::of(value).attr("__name__"))));
}

// os.fspath accepts str, bytes and path objects such as pathlib's, and raises TypeError for the
// rest, an int for instance.
std::string PathText(const py::handle& path) {
  return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// A file that cannot be opened is an OSError, as Python's own open() gives it, with the system's reason.
void RequireReadable(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by a process that another thread starts in
  // the meantime.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    // Must directly follow the failed open, while errno still holds its reason. Python picks the
    // subclass from it, so a missing file raises FileNotFoundError.
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  ::close(descriptor);
}

// The separator is settled when the object is made and kept with the texts, so a later change of
// the system locale does not alter how existing settings are read.
ScriptSettings WithLocale(settings::SettingsTexts texts, const std::optional<std::string>& separator) {
  return ScriptSettings{std::move(texts), separator.value_or(LocaleDecimalSeparator())};
}

void RequireSeparator(const std::string& separator) {
  if (separator.empty()) throw py::value_error("the decimal separator is one character, such as '.' or ','");
}

}  // namespace

// Converts all texts to the numbers a render takes, writing the settings block to `log`. The
// rendering functions call it before they start work, so failures in a text reach a script as
// SettingsFault with the key and the text as typed.
heightfield::WaveSettings ReadForRender(const ScriptSettings& script, heightfield::SettingsLog& log) {
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  const RecordingSource source(script.texts, script.decimalSeparator);
  try {
    settings::ReadSettings(settings, source, log);
  } catch (const numbers::ConversionError& error) {
    // The field the error names (the tile's rule for the rain is the radius's, read before the variation).
    const auto* named = dynamic_cast<const settings::FieldConversionError*>(&error);
    // The cast yields null for an error that names no field; the field read last is then the one
    // that failed.
    const std::string control = named ? named->field() : source.LastField();
    // May be empty for a field that has no settings key. The fault then carries neither key nor
    // text, just the message.
    const auto key = settings::KeyOfControl(control);
    throw SettingsFault(work::UserMessage(settings::NamingSetting(control, error.what())), key,
                        key ? std::optional(settings::TextOfKey(script.texts, *key)) : std::nullopt);
  }
  // The size Render refuses before it asks for any memory: out of range, like a text that does not convert.
  if (settings.xTextureSize[0] > heightfield::kMaxPictureSide || settings.xTextureSize[1] > heightfield::kMaxPictureSide) {
    // Render is called on an empty picture for the sake of its refusal, so the message is the one
    // a real render gives.
    heightfield::GrayPicture none;
    struct Discard : heightfield::SettingsLog {
      void AppendLine(std::string_view) override {}
    } discard;
    try {
      heightfield::Render(settings, none, discard, script.decimalSeparator);
    } catch (const work::ResourceError& error) {
      // Caught here because Guarded would turn the same ResourceError into a MemoryError, while a
      // size beyond the limit is a mistake in the settings. Width and height come from one text,
      // so the key is "size" for either.
      throw SettingsFault(work::UserMessage(error.what()), "size", script.texts.size);
    }
  }
  return settings;
}

// An error of the settings layer becomes a SettingsFault with the message alone; its key and text
// stay None.
std::string SettingsFileText(const ScriptSettings& settings) {
  try {
    return settings::WriteSettingsFile(settings.texts);
  } catch (const settings::SettingsError& error) {
    throw SettingsFault(error.what());
  }
}

void BindSettings(py::module_& module) {
  py::class_<ScriptSettings> type(module, "Settings", R"(The settings of a height field: the window's inputs, as texts.

Keys are those of a settings file and of the command line's --set: 'size', 'gain',
'normalize', 'adjust_screen', 'tile', 'frames', and 'waveN.center_x', 'waveN.center_y',
'waveN.wavelength', 'waveN.amplitude', 'waveN.polarity', 'waveN.cycles' for N = 1 to 4
(Settings.keys() lists them all). s[key] is the text exactly as typed ('true' or 'false'
for a check box); s[key] = value takes a text as it is, an int, a float (as its repr) or,
for a check box, a bool. Texts are judged when the settings are rendered, with the window's
own conversions and messages (SettingsError).

Numbers are read with `decimal_separator`: the system locale's by default, as the window and
the command line read them; give decimal_separator='.' for scripts that must read the same
everywhere.)");
  // A given separator is checked for being empty; None skips the check and lets WithLocale take
  // the system's.
  type.def(py::init([](std::optional<std::string> separator) {
             if (separator) RequireSeparator(*separator);
             return WithLocale(settings::SettingsTexts::StartUp(), separator);
           }),
           py::arg("decimal_separator") = py::none(), "The window's start-up values.");
  type.def_static(
      "load",
      [](const py::object& path, std::optional<std::string> separator) {
        // Checked before the path is looked at, so a bad separator is reported even when the file
        // is missing too.
        if (separator) RequireSeparator(*separator);
        const std::string name = PathText(path);
        // An example by name where no such file is, as the command line's -s takes it.
        const QString file = QString::fromStdString(name);
        // A file on disk wins over an example of the same name, since the examples are looked up
        // only when the path does not exist.
        if (!QFileInfo::exists(file)) {
          // The prefix is 9 characters long, so "examples/rain.toml" is looked up as "rain.toml",
          // and "rain" as it stands.
          std::string example = name.starts_with("examples/") ? name.substr(9) : name;
          if (settings::FindExample(example)) return WithLocale(ReadSettingsOrExample(file), separator);
        }
        // Also reached when the path is neither a file nor an example, and then raises the OSError
        // for the missing file. It has to come before the reading, whose own errors are turned
        // into SettingsError.
        RequireReadable(name);
        try {
          return WithLocale(ReadSettingsFrom(file), separator);
        } catch (const settings::SettingsError& error) {
          throw SettingsFault(error.what());
        }
      },
      py::arg("path"), py::arg("decimal_separator") = py::none(),
      R"(The settings a file holds: a settings file, a text holding a block copied from the log (its last
block counts), or a picture written by Ripplesmith, which carries its settings; or, where no such
file exists, one of the examples shipped with the package by name ("rain", "examples/rain.toml").
Keys the file leaves out keep their start-up values. Raises OSError when the file cannot be opened and
SettingsError when it holds no settings.)");
  type.def_static(
      "from_text",
      [](const std::string& text, std::optional<std::string> separator) {
        if (separator) RequireSeparator(*separator);
        try {
          return WithLocale(settings::ReadSettingsText(text, "<text>"), separator);
        } catch (const settings::SettingsError& error) {
          throw SettingsFault(error.what());
        }
      },
      py::arg("text"), py::arg("decimal_separator") = py::none(),
      "The settings a text holds: a settings file's content or lines copied from the log (log_block()).");
  type.def(
      "save",
      [](const ScriptSettings& self, const py::object& path) {
        const std::string name = PathText(path);
        try {
          // Two kinds of failure are kept apart: a file that cannot be written becomes an OSError
          // with its name, and texts that cannot be put into a settings file become a
          // SettingsError.
          WriteSettingsTo(self.texts, QString::fromStdString(name));
        } catch (const PictureFileError& error) {
          throw FileFault(work::UserMessage(error.what()), name);
        } catch (const settings::SettingsError& error) {
          throw SettingsFault(error.what());
        }
      },
      py::arg("path"),
      "Writes the settings file (TOML); the file is replaced only once all of it is written. Raises OSError.");
  type.def("to_toml", &SettingsFileText, "The settings file's text, as save() writes it.");
  type.def("__getitem__", [](const ScriptSettings& self, const py::object& key) {
    // Goes through bytes because the direct conversion to str raises UnicodeDecodeError for a text
    // that is not UTF-8; surrogateescape keeps such bytes in a form that can be turned back.
    return py::bytes(settings::TextOfKey(self.texts, KnownKey(key))).attr("decode")("utf-8", "surrogateescape");
  });
  type.def("__setitem__", [](ScriptSettings& self, const py::object& key, const py::object& value) {
    // The key is checked before the value, so an unknown key gives KeyError whatever is assigned
    // to it. Nothing is stored until ValueText has accepted the value.
    const std::string name = KnownKey(key);
    const std::string text = ValueText(name, value, self.decimalSeparator);
    try {
      settings::SetByKey(self.texts, name, text);
    } catch (const settings::SettingsError& error) {
      throw SettingsFault(error.what(), name, text);
    }
  });
  type.def("__contains__", [](const ScriptSettings&, const py::object& key) {
    // Returns False for a key of another type, as a dict does, where indexing with it raises
    // TypeError.
    if (!py::isinstance<py::str>(key)) return false;
    const auto& keys = settings::SettingsKeys();
    return std::find(keys.begin(), keys.end(), key.cast<std::string>()) != keys.end();
  });
  // The number of keys is the same for all objects, since assignments change texts and cannot add
  // or remove keys.
  type.def("__len__", [](const ScriptSettings&) { return settings::SettingsKeys().size(); });
  // The iterator holds its own reference to the Python copy of the keys, so the copy lives as long
  // as the loop needs it.
  type.def("__iter__", [](const ScriptSettings&) { return py::iter(py::cast(settings::SettingsKeys())); });
  type.def_static("keys", [] { return settings::SettingsKeys(); }, "Every settings key, in the settings file's order.");
  type.def(
      "items",
      [](const ScriptSettings& self) {
        py::list items;
        for (const std::string& key : settings::SettingsKeys())
          items.append(py::make_tuple(key, settings::TextOfKey(self.texts, key)));
        return items;
      },
      "(key, text) for every key, in the settings file's order.");
  type.def_property(
      "decimal_separator", [](const ScriptSettings& self) { return self.decimalSeparator; },
      [](ScriptSettings& self, const std::string& separator) {
        RequireSeparator(separator);
        // Texts already stored are not rewritten: a "0,5" set under "," stays "0,5" and is from
        // now on read with the new separator.
        self.decimalSeparator = separator;
      },
      "The decimal separator numbers are read with ('.', ','): the system locale's unless given.");
  // Settings cross to other processes (multiprocessing, a cluster's workers) pickled: every text as its
  // bytes, so that a text that is not UTF-8 comes back the same, under its key, so that a key left out (a
  // pickle made before the key existed) takes its start-up value, as in a settings file.
  type.def(py::pickle(
      [](const ScriptSettings& self) {
        py::list texts;
        for (const std::string& key : settings::SettingsKeys())
          texts.append(py::make_tuple(key, py::bytes(settings::TextOfKey(self.texts, key))));
        // The state is the separator as bytes and a list of (key, text) pairs, the layout the
        // function below checks for; the two must be changed together.
        return py::make_tuple(py::bytes(self.decimalSeparator), texts);
      },
      [](const py::tuple& state) {
        const auto refuse = [](const std::string& why) {
          return py::value_error("not the pickled state of ripplesmith.Settings: " + why);
        };
        // The outer shape is checked before anything is cast, so a foreign state gives the
        // ValueError with its explanation and not a cast error.
        if (state.size() != 2 || !py::isinstance<py::bytes>(state[0]) || !py::isinstance<py::list>(state[1]))
          throw refuse("a decimal separator and a list of (key, text)");
        // Starts from the start-up values, and the entries then overwrite them one by one.
        ScriptSettings script{settings::SettingsTexts::StartUp(), state[0].cast<std::string>()};
        for (const py::handle entry : state[1].cast<py::list>()) {
          if (!py::isinstance<py::tuple>(entry) || py::len(entry) != 2) throw refuse("a list of (key, text)");
          const auto pair = entry.cast<py::tuple>();
          try {
            // Throws for a key the settings do not know, so a pickle with an unknown key is
            // refused as a whole, while one that lacks a key is accepted.
            settings::SetByKey(script.texts, pair[0].cast<std::string>(), pair[1].cast<std::string>());
          } catch (const settings::SettingsError& error) {
            throw refuse(error.what());
          } catch (const py::cast_error&) {
            throw refuse("a list of (key, text)");
          }
        }
        return script;
      }));
  type.def("copy", [](const ScriptSettings& self) { return self; }, "An independent copy.");
  type.def("__copy__", [](const ScriptSettings& self) { return self; });
  // Python passes a memo dictionary to __deepcopy__; it is accepted and not used.
  type.def("__deepcopy__", [](const ScriptSettings& self, const py::object&) { return self; });
  type.def(
      "__eq__",
      [](const ScriptSettings& self, const ScriptSettings& other) {
        // Compares texts, not the numbers they stand for: "24" and "24.0" differ, and so do equal
        // texts with different separators. With is_operator, comparing with another type gives
        // False and not a TypeError.
        return self.texts == other.texts && self.decimalSeparator == other.decimalSeparator;
      },
      py::is_operator());
  // The object can change while it compares by content, so a hash would go stale; None keeps it
  // out of sets and dictionary keys.
  type.attr("__hash__") = py::none();
  type.def("__repr__", [](const ScriptSettings& self) {
    std::string changed;
    const settings::SettingsTexts startUp = settings::SettingsTexts::StartUp();
    for (const std::string& key : settings::SettingsKeys()) {
      // Lists only what differs from the start-up values, so untouched settings print as
      // ripplesmith.Settings({}). The separator is not part of the text.
      if (settings::TextOfKey(self.texts, key) == settings::TextOfKey(startUp, key)) continue;
      if (!changed.empty()) changed += ", ";
      // Uses "replace" where __getitem__ uses surrogateescape: bytes that are not UTF-8 show as
      // U+FFFD, so for such a text the output is for reading and does not give back the exact
      // value.
      changed += py::repr(py::str(key)).cast<std::string>() + ": " +
                 py::repr(py::bytes(settings::TextOfKey(self.texts, key)).attr("decode")("utf-8", "replace"))
                     .cast<std::string>();
    }
    return "ripplesmith.Settings({" + changed + "})";
  });
}

}  // namespace ripplesmith_python
