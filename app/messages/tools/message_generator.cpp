// Build-time generator of the message catalogue classes.
//
//   velodia_message_generator SCHEMA DATA_DIR OUT_DIR BASE_NAME
//
// Reads a catalogue's schema and every <lang>.json under DATA_DIR, checks them, and writes
// OUT_DIR/BASE_NAME.h and OUT_DIR/BASE_NAME.cpp (only when their text changes, so an unchanged
// catalogue rebuilds nothing). Any missing text, wrong form set or unknown placeholder is reported
// with its file and key, and the exit status is 1 so that the build stops.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// The order matters: main lists the languages in it, and pt comes before pt_BR so that the
// generated pt class is declared before the class derived from it.
const QStringList kLanguages{"de", "en", "eo", "es",    "fi", "fr", "it", "ja",
                             "nl", "pl", "pt", "pt_BR", "ru", "tr", "uk"};
// Same order as PluralForm. source() writes the slots in this order, so forms[int(form)] finds the
// right text at run time.
const QStringList kFormNames{"zero", "one", "two", "few", "many", "other"};
const QStringList kEntryMembers{"prefix", "zero", "one", "two", "few", "many", "other", "suffix"};

// Languages whose one category holds more than the count 1: ru and uk always (21, 31 ...), fr, pt and
// pt_BR also 0 when the message gives no zero form. Their one forms must show {count}, never "1".
const QStringList kOneCoversMore{"ru", "uk"};
const QStringList kOneCoversZero{"fr", "pt", "pt_BR"};

// Besides C++ keywords this holds Qt's signals, slots and emit macros and the names localeName,
// delegate and entry, which the generated class declares itself. Message keys and parameter names
// both become C++ identifiers, so both are checked against it.
const QSet<QString> kCppKeywords{
    "alignas",  "alignof",  "and",       "asm",      "auto",     "bool",      "break",    "case",
    "catch",    "char",     "class",     "concept",  "const",    "constexpr", "continue", "default",
    "delete",   "do",       "double",    "else",     "enum",     "explicit",  "export",   "extern",
    "false",    "float",    "for",       "friend",   "goto",     "if",        "inline",   "int",
    "long",     "mutable",  "namespace", "new",      "noexcept", "not",       "nullptr",  "operator",
    "or",       "private",  "protected", "public",   "register", "requires",  "return",   "short",
    "signed",   "sizeof",   "static",    "struct",   "switch",   "template",  "this",     "throw",
    "true",     "try",      "typedef",   "typename", "union",    "unsigned",  "using",    "virtual",
    "void",     "volatile", "while",     "xor",      "signals",  "slots",     "emit",     "localeName",
    "delegate", "entry"};

struct Parameter {
  QString name;
  QString type;    // text, integer, count
  QString format;  // plain, decimal
};

struct Message {
  QString key;
  QString kind;  // constant, template, counted
  QString formSet;
  QString fixedText;
  // Set when the schema has a fixedText member, even an empty one. Such a message has no id and no
  // table row; its text is written straight into the generated method.
  bool fixed = false;
  std::vector<Parameter> parameters;
};

// The texts of one message in one language. An absent prefix or suffix becomes nullptr in the
// table, while a present but empty one becomes an empty literal.
struct Entry {
  std::optional<QString> prefix;
  std::optional<QString> suffix;
  QMap<QString, QString> forms;  // form name -> text; constants and templates use "other"
};

struct Schema {
  QString catalogue;
  bool keepsLocaleName = false;
  // Set name, then language code or "default", then the form names that language must supply.
  QMap<QString, QMap<QString, QStringList>> formSets;
  std::vector<Message> messages;
};

// Collects problems instead of stopping at the first, so one run can report many. main tests any()
// after the schema and again after the language files.
class Errors {
 public:
  void add(const QString& where, const QString& what) { lines_ << where + u": " + what; }
  bool any() const { return !lines_.isEmpty(); }
  void print() const {
    for (const QString& line : lines_) std::fprintf(stderr, "error: %s\n", qPrintable(line));
  }

 private:
  QStringList lines_;
};

std::optional<QJsonObject> readObject(const QString& path, Errors& errors) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    errors.add(path, "cannot be read");
    return std::nullopt;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    errors.add(path, "is not a JSON object: " + parseError.errorString() + " at offset " +
                         QString::number(parseError.offset));
    return std::nullopt;
  }
  return document.object();
}

// Keys and parameter names go into the generated C++ unchanged, so they are limited to ASCII
// letters and digits with a lower-case start: fileCount passes, FileCount and file_count do not.
bool isIdentifier(const QString& text) {
  static const QRegularExpression pattern("^[a-z][A-Za-z0-9]*$");
  return pattern.match(text).hasMatch();
}

// The placeholders of a text; an unclosed or empty brace is an error.
void checkPlaceholders(const QString& text, const Message& message, bool isCountedForm, const QString& where,
                       Errors& errors) {
  QSet<QString> known;
  for (const Parameter& parameter : message.parameters) known.insert(parameter.name);
  qsizetype i = 0;
  while ((i = text.indexOf(u'{', i)) >= 0) {
    const qsizetype close = text.indexOf(u'}', i + 1);
    if (close < 0) {
      errors.add(where, "unclosed placeholder in \"" + text + "\"");
      return;
    }
    // The name runs to the first closing brace, so "{{a}" gives "{a", which is reported as
    // unknown.
    const QString name = text.mid(i + 1, close - i - 1);
    if (!known.contains(name)) {
      errors.add(where, "unknown placeholder {" + name + "} in \"" + text + "\"");
    } else if (name == u"count" && !isCountedForm) {
      errors.add(where, "{count} outside a counted form");
    }
    i = close + 1;
  }
  // The loop follows opening braces, so a stray closing one shows up in the counts alone: "a} b"
  // has one against none.
  if (text.indexOf(u'}', 0) >= 0 && text.count(u'}') != text.count(u'{')) {
    errors.add(where, "unbalanced braces in \"" + text + "\"");
  }
}

std::optional<Schema> readSchema(const QString& path, Errors& errors) {
  auto object = readObject(path, errors);
  if (!object) return std::nullopt;
  Schema schema;
  schema.catalogue = object->value("catalogue").toString();
  // A missing member reads as an empty string; endsWith fails on it first, so front() is not
  // called on empty text.
  if (!schema.catalogue.endsWith("Localizations") || !schema.catalogue.front().isUpper()) {
    errors.add(path, "\"catalogue\" must name a class ending in Localizations");
  }
  schema.keepsLocaleName = object->value("keepsLocaleName").toBool();

  // Form sets and keepsLocaleName are read before the messages, whose checks look them up.
  const QJsonObject formSets = object->value("formSets").toObject();
  for (auto set = formSets.begin(); set != formSets.end(); ++set) {
    const QJsonObject byLanguage = set.value().toObject();
    // formSetFor falls back to default for a language the set does not list.
    if (!byLanguage.contains("default")) errors.add(path, "form set " + set.key() + " has no default");
    for (auto language = byLanguage.begin(); language != byLanguage.end(); ++language) {
      const QString where = path + ": form set " + set.key() + "." + language.key();
      if (language.key() != u"default" && !kLanguages.contains(language.key())) {
        errors.add(where, "unknown language");
      }
      QStringList forms;
      for (const QJsonValue& form : language.value().toArray()) {
        if (!kFormNames.contains(form.toString()) || forms.contains(form.toString())) {
          errors.add(where, "bad form " + form.toString());
        }
        forms << form.toString();
      }
      // other is the last fallback of selectPluralForm and the slot isDefined() tests, so a set
      // cannot do without it.
      if (!forms.contains("other")) errors.add(where, "lacks the other form");
      // Stored despite errors, so that messages using the set are not reported for an unknown set
      // on top.
      schema.formSets[set.key()][language.key()] = forms;
    }
  }

  QSet<QString> keys;
  for (const QJsonValue& value : object->value("messages").toArray()) {
    const QJsonObject m = value.toObject();
    Message message;
    message.key = m.value("key").toString();
    message.kind = m.value("kind").toString();
    message.formSet = m.value("formSet").toString();
    message.fixed = m.contains("fixedText");
    message.fixedText = m.value("fixedText").toString();
    const QString where = path + ": " + message.key;
    if (!isIdentifier(message.key) || kCppKeywords.contains(message.key)) errors.add(where, "bad key");
    if (keys.contains(message.key)) errors.add(where, "duplicate key");
    keys.insert(message.key);
    if (message.kind != u"constant" && message.kind != u"template" && message.kind != u"counted") {
      errors.add(where, "unknown kind " + message.kind);
    }
    QSet<QString> names;
    for (const QJsonValue& p : m.value("parameters").toArray()) {
      const QJsonObject po = p.toObject();
      Parameter parameter{po.value("name").toString(), po.value("type").toString(),
                          po.value("format").toString("plain")};
      if (!isIdentifier(parameter.name) || kCppKeywords.contains(parameter.name) ||
          names.contains(parameter.name)) {
        errors.add(where, "bad parameter name " + parameter.name);
      }
      names.insert(parameter.name);
      if (parameter.type != u"text" && parameter.type != u"integer" && parameter.type != u"count") {
        errors.add(where, "unknown parameter type " + parameter.type);
      }
      if (parameter.format != u"plain" && parameter.format != u"decimal") {
        errors.add(where, "unknown number format " + parameter.format);
      }
      // Without a stored name the generated call passes an empty locale to integerText, which
      // leaves the decimal style no locale to look up.
      if (parameter.format == u"decimal" && !schema.keepsLocaleName) {
        errors.add(where, "a decimal number needs a catalogue that keeps its locale name");
      }
      message.parameters.push_back(parameter);
    }
    // The generated method passes the identifier count to countedText and takes the number style
    // from the first parameter, so both the name and the position are fixed.
    const bool countFirst = !message.parameters.empty() && message.parameters.front().type == u"count" &&
                            message.parameters.front().name == u"count";
    if (message.kind == u"counted") {
      if (!countFirst) errors.add(where, "a counted message takes `count` (type count) first");
      if (!schema.formSets.contains(message.formSet))
        errors.add(where, "unknown form set " + message.formSet);
      if (!schema.keepsLocaleName)
        errors.add(where, "counted messages need a catalogue that keeps its locale name");
      if (message.fixed) errors.add(where, "a counted message cannot have a fixed text");
    } else {
      for (const Parameter& parameter : message.parameters) {
        if (parameter.type == u"count") errors.add(where, "only counted messages take a count");
      }
    }
    if (message.kind == u"constant" && !message.parameters.empty())
      errors.add(where, "a constant takes no parameters");
    if (message.kind == u"template" && message.parameters.empty())
      errors.add(where, "a template takes parameters");
    // A fixed text comes from the schema and not from a language file, so its placeholders are
    // checked here.
    if (message.fixed) checkPlaceholders(message.fixedText, message, false, where, errors);
    schema.messages.push_back(message);
  }
  return schema;
}

// A list given for the language itself wins over default. value() returns a temporary map, which
// the const reference keeps alive to the end of the function.
QStringList formSetFor(const Schema& schema, const Message& message, const QString& language) {
  const auto& set = schema.formSets.value(message.formSet);
  return set.contains(language) ? set.value(language) : set.value("default");
}

// Takes copies because it sorts them; the order in which forms are written does not count.
bool sameForms(QStringList a, QStringList b) {
  a.sort();
  b.sort();
  return a == b;
}

// Reads one language file against the schema. `partial` (pt_BR) may leave messages to its parent.
std::map<QString, Entry> readLanguage(const Schema& schema, const QString& path, const QString& language,
                                      bool partial, Errors& errors) {
  std::map<QString, Entry> entries;
  auto object = readObject(path, errors);
  if (!object) return entries;
  // Receives each schema key before any early continue, so the last loop reports just the keys
  // outside the schema.
  QSet<QString> known;
  // Finds a 1 that stands alone: "1 file" matches, while "21" and "10" do not, because a digit on
  // either side or an opening brace before it rules it out.
  static const QRegularExpression literalOne("(^|[^0-9{])1([^0-9]|$)");
  for (const Message& message : schema.messages) {
    known.insert(message.key);
    const QString where = path + ": " + message.key;
    if (message.fixed) {
      if (object->contains(message.key))
        errors.add(where, "has one text in every language and is not translated");
      continue;
    }
    if (!object->contains(message.key)) {
      // pt_BR can leave a message out and inherit pt's row. For a counted message that row holds
      // pt's forms, so this is accepted when both languages need the same ones; a pt_BR set of
      // one, many, other against one, other in pt is reported.
      if (!partial)
        errors.add(where, "missing text");
      else if (message.kind == u"counted" &&
               !sameForms(formSetFor(schema, message, language), formSetFor(schema, message, "pt"))) {
        errors.add(where, "missing text: its form set differs from pt's, so pt_BR must give it");
      }
      continue;
    }
    const QJsonValue value = object->value(message.key);
    Entry entry;
    if (message.kind != u"counted") {
      if (!value.isString()) {
        errors.add(where, "must be a text");
        continue;
      }
      if (value.toString().isEmpty()) errors.add(where, "empty text");
      checkPlaceholders(value.toString(), message, false, where, errors);
      entry.forms["other"] = value.toString();
    } else {
      if (!value.isObject()) {
        errors.add(where, "a counted message must be an object of forms");
        continue;
      }
      const QJsonObject forms = value.toObject();
      QStringList given;
      for (auto member = forms.begin(); member != forms.end(); ++member) {
        if (!kEntryMembers.contains(member.key())) {
          errors.add(where, "unknown member " + member.key());
          continue;
        }
        if (!member.value().isString()) {
          errors.add(where, member.key() + " must be a text");
          continue;
        }
        const QString text = member.value().toString();
        checkPlaceholders(text, message, true, where + "." + member.key(), errors);
        if (member.key() == u"prefix")
          entry.prefix = text;
        else if (member.key() == u"suffix")
          entry.suffix = text;
        else {
          entry.forms[member.key()] = text;
          given << member.key();
        }
      }
      // QJsonObject iterates in key order, few before one; sorting by kFormNames makes the error
      // text list the forms in their usual order. The comparison itself does not depend on it.
      std::sort(given.begin(), given.end(), [](const QString& a, const QString& b) {
        return kFormNames.indexOf(a) < kFormNames.indexOf(b);
      });
      const QStringList expected = formSetFor(schema, message, language);
      // Missing and extra forms both fail. As each set has other, a counted entry that gets past
      // this has its fallback text.
      if (!sameForms(given, expected)) {
        errors.add(where, "wrong form set: has [" + given.join(", ") + "], " + language + " needs [" +
                              expected.join(", ") + "]");
      }
      // In ru the count 21 has category one, so a form with a written 1 would show 1 for 21. In fr
      // 0 takes the one form too, unless the message has a zero form, which selectPluralForm
      // matches first; hence the test for zero.
      if (entry.forms.contains("one") &&
          (kOneCoversMore.contains(language) ||
           (kOneCoversZero.contains(language) && !entry.forms.contains("zero"))) &&
          literalOne.match(entry.forms["one"]).hasMatch()) {
        errors.add(where, "the one form also serves other counts in " + language + ": write {count}, not 1");
      }
    }
    entries[message.key] = entry;
  }
  for (auto member = object->begin(); member != object->end(); ++member) {
    if (!known.contains(member.key())) errors.add(path + ": " + member.key(), "unknown key");
  }
  return entries;
}

// Turns a language code into the ending of class and table names: de gives De, pt_BR gives PtBr.
QString classSuffix(const QString& language) {
  if (language == u"pt_BR") return "PtBr";
  return language.left(1).toUpper() + language.mid(1);
}

// Spells the language as a CatalogueLanguage enumerator: de stays de, pt_BR becomes ptBr.
QString languageEnumerator(const QString& language) {
  return language == u"pt_BR" ? "ptBr" : language;
}

// Writes a text as a UTF-16 string literal, or nullptr for an absent one. Control characters other
// than the newline become hex escapes. Such an escape takes in all hex digits that follow, so the
// literal is closed and reopened after it: a tab and an a give u"\x09"u"a".
QString literal(const std::optional<QString>& text) {
  if (!text) return "nullptr";
  QString out = "u\"";
  for (QChar c : *text) {
    if (c == u'"')
      out += "\\\"";
    else if (c == u'\\')
      out += "\\\\";
    else if (c == u'\n')
      out += "\\n";
    else if (c.unicode() < 0x20)
      out += QString("\\x%1\"u\"").arg(c.unicode(), 2, 16, QChar(u'0'));
    else if (c == u'?')
      out += "\\?";  // keeps "??" sequences out of the way
    else
      out += c;
  }
  return out + u'"';
}

QString cppType(const Parameter& parameter) {
  return QString(parameter.type == u"text" ? "const QString& " : "qint64 ") + parameter.name;
}

// The header and the source both use this list, so declaration and definition agree.
QString signature(const Message& message) {
  QStringList parts;
  for (const Parameter& parameter : message.parameters) parts << cppType(parameter);
  return parts.join(", ");
}

QString styleOf(const Parameter& parameter) {
  return parameter.format == u"decimal" ? "NumberStyle::localeDecimal" : "NumberStyle::plainDigits";
}

// For a text name and a plain integer size, in a class that keeps its locale name, this gives
// {{u"name", name}, {u"size", integerText(size, NumberStyle::plainDigits, localeName())}}.
// skipCount leaves out the count, which countedText turns into text itself. Without parameters the
// result is {}, an empty initializer list.
QString argumentList(const Message& message, bool skipCount, bool keepsLocaleName) {
  QStringList parts;
  for (const Parameter& parameter : message.parameters) {
    if (skipCount && parameter.type == u"count") continue;
    QString value = parameter.name;
    if (parameter.type == u"integer") {
      // The empty QString is not looked at: readSchema allows decimal just where the class keeps
      // its name, and plain digits ignore the locale.
      value = "integerText(" + parameter.name + ", " + styleOf(parameter) + ", " +
              (keepsLocaleName ? "localeName()" : "QString()") + ")";
    }
    parts << "{u\"" + parameter.name + "\", " + value + "}";
  }
  return "{" + parts.join(", ") + "}";
}

// A file that cannot be opened for reading counts as changed, which covers the first run. False
// means that the path could not be opened for writing or that not all bytes were accepted.
bool writeIfChanged(const QString& path, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  QFile existing(path);
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return true;
  existing.close();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes) == bytes.size();
}

// Writes the class declarations: one abstract base with a public method per message, then one
// class per language that answers entry() with a table row. languages has to list pt before pt_BR.
QString header(const Schema& schema, const QStringList& languages) {
  const QString& base = schema.catalogue;
  QString h;
  QTextStream out(&h);
  out << "// Generated by velodia_message_generator from the catalogue's schema and data files; do not "
         "edit.\n"
      << "#pragma once\n\n"
      << "#include \"app/messages/catalogue_delegate.h\"\n"
      << "#include \"app/messages/locale_resolution.h\"\n"
      << "#include \"app/messages/message_entry.h\"\n\n"
      << "#include <QString>\n#include <QStringView>\n\n#include <memory>\n\n"
      << "namespace velodia {\n\n"
      << "class " << base << " {\n public:\n"
      << "  virtual ~" << base << "();\n\n";
  if (schema.keepsLocaleName) out << "  const QString& localeName() const { return localeName_; }\n";
  out << "  static const CatalogueDelegate<" << base << ">& delegate();\n\n"
      << "  // The messages in table order, for tools and tests.\n"
      << "  static int messageCount();\n"
      << "  static QStringView messageKey(int id);\n"
      << "  // This language's entry of a key (the inherited one for pt_BR), or nullptr.\n"
      << "  const MessageEntry* entryForKey(QStringView key) const;\n\n";
  for (const Message& message : schema.messages) {
    out << "  QString " << message.key << "(" << signature(message) << ") const;\n";
  }
  out << "\n protected:\n";
  if (schema.keepsLocaleName)
    out << "  explicit " << base << "(QString localeName);\n";
  else
    out << "  " << base << "() = default;\n";
  out << "  // Table row of one message in this language; nullptr where this class leaves it to its parent.\n"
      << "  virtual const MessageEntry* entry(int id) const = 0;\n";
  if (schema.keepsLocaleName) out << "\n private:\n  QString localeName_;\n";
  out << "};\n\n";
  for (const QString& language : languages) {
    const QString cls = base + classSuffix(language);
    // pt_BR derives from pt so that a row it lacks can come from there.
    const QString parent = language == u"pt_BR" ? base + "Pt" : base;
    out << "class " << cls << " : public " << parent << " {\n public:\n  " << cls << "();\n\n protected:\n";
    // Lets pt_BR construct its pt base with its own name, so that numbers and plurals follow pt_BR
    // even for inherited texts.
    if (language == u"pt" && schema.keepsLocaleName) out << "  explicit " << cls << "(QString localeName);\n";
    out << "  const MessageEntry* entry(int id) const override;\n};\n\n";
  }
  out << "// The language class for a locale; throws UnsupportedLocaleError for a language outside the\n"
      << "// fourteen codes. A supported language whose texts have not been written yet reads English.\n"
      << "std::unique_ptr<" << base << "> lookup" << base << "(const Locale& locale);\n"
      << "Task<std::shared_ptr<const " << base << ">> load" << base << "(const Locale& locale);\n\n"
      << "}  // namespace velodia\n";
  return h;
}

// Writes the definitions: the key list, one table per language, the message methods, the language
// classes and the lookup. The id of a message is its index in stored, and the key list, the tables
// and the calls to entry() all rely on that one numbering.
QString source(const Schema& schema, const QString& baseName, const QStringList& languages,
               const std::map<QString, std::map<QString, Entry>>& data) {
  const QString& base = schema.catalogue;
  std::vector<const Message*> stored;
  QMap<QString, int> ids;
  for (const Message& message : schema.messages) {
    if (message.fixed) continue;
    ids[message.key] = int(stored.size());
    stored.push_back(&message);
  }
  const QString tables = baseName + "_tables";
  QString s;
  QTextStream out(&s);
  out << "// Generated by velodia_message_generator from the catalogue's schema and data files; do not "
         "edit.\n"
      << "#include \"app/messages/" << baseName << ".h\"\n\n"
      << "namespace velodia {\n\n"
      // A namespace of its own per catalogue, so catalogues compiled in one unit never clash.
      << "namespace {\nnamespace " << tables << " {\n\n"
      << "constexpr const char16_t* kKeys[] = {\n";
  for (const Message* message : stored) out << "    u\"" << message->key << "\",\n";
  // C++ has no zero-length arrays, so a catalogue with nothing but fixed messages gets a dummy
  // element. messageCount() still returns 0.
  if (stored.empty()) out << "    nullptr,\n";
  out << "};\n\n";
  for (const QString& language : languages) {
    out << "const MessageEntry k" << classSuffix(language) << "[] = {\n";
    const auto& entries = data.at(language);
    for (const Message* message : stored) {
      auto found = entries.find(message->key);
      // After the checks in main this happens for pt_BR alone. The empty row has a null other
      // slot, so isDefined() is false and the generated entry() moves on to pt.
      if (found == entries.end()) {
        out << "    {},  // " << message->key << "\n";
        continue;
      }
      const Entry& entry = found->second;
      out << "    {" << literal(entry.prefix) << ", " << literal(entry.suffix) << ", {";
      QStringList forms;
      // Six slots are written for each filled row, absent forms as nullptr, so the position alone
      // tells the form.
      for (const QString& form : kFormNames) {
        forms << (entry.forms.contains(form) ? literal(entry.forms.value(form)) : QString("nullptr"));
      }
      out << forms.join(", ") << "}},  // " << message->key << "\n";
    }
    if (stored.empty()) out << "    {},\n";
    out << "};\n\n";
  }
  out << "}  // namespace " << tables << "\n}  // namespace\n\n";

  if (schema.keepsLocaleName) {
    out << base << "::" << base << "(QString localeName) : localeName_(std::move(localeName)) {}\n";
  }
  // The generated messageKey indexes without a check, so id must lie between 0 and messageCount()
  // - 1. entryForKey searches the keys one by one and does not find fixed messages, as they have
  // no key there.
  out << base << "::~" << base << "() = default;\n\n"
      << "int " << base << "::messageCount() { return " << stored.size() << "; }\n\n"
      << "QStringView " << base << "::messageKey(int id) { return QStringView(" << tables
      << "::kKeys[id]); }\n\n"
      << "const MessageEntry* " << base << "::entryForKey(QStringView key) const {\n"
      << "  for (int id = 0; id < messageCount(); ++id) {\n"
      << "    if (messageKey(id) == key) return entry(id);\n  }\n  return nullptr;\n}\n\n"
      << "const CatalogueDelegate<" << base << ">& " << base << "::delegate() {\n"
      << "  static const CatalogueDelegate<" << base << "> instance(&lookup" << base << ");\n"
      << "  return instance;\n}\n\n";

  const QString locale = schema.keepsLocaleName ? "localeName()" : "QString()";
  for (const Message& message : schema.messages) {
    out << "QString " << base << "::" << message.key << "(" << signature(message) << ") const {\n  return ";
    // Tested before the kind, since a fixed message has no id: ids.value() would give 0 for it and
    // so the row of another message.
    if (message.fixed) {
      out << "fillTemplate(" << literal(message.fixedText) << ", "
          << argumentList(message, false, schema.keepsLocaleName) << ");\n}\n\n";
      continue;
    }
    const int id = ids.value(message.key);
    if (message.kind == u"constant") {
      out << "constantText(*entry(" << id << "));\n}\n\n";
    } else if (message.kind == u"template") {
      out << "templateText(*entry(" << id << "), " << argumentList(message, false, schema.keepsLocaleName)
          << ");\n}\n\n";
    } else {
      // count is left out of the list and passed as a number, because the form depends on its
      // value.
      out << "countedText(*entry(" << id << "), " << locale << ", count, "
          << styleOf(message.parameters.front()) << ", "
          << argumentList(message, true, schema.keepsLocaleName) << ");\n}\n\n";
    }
  }

  for (const QString& language : languages) {
    const QString cls = base + classSuffix(language);
    const QString parent = language == u"pt_BR" ? base + "Pt" : base;
    // The default constructor names the class's own language through canonicalLocaleName. pt gets
    // a second constructor, which pt_BR calls with its own name.
    if (schema.keepsLocaleName) {
      out << cls << "::" << cls << "() : " << parent << "(canonicalLocaleName(QStringLiteral(\"" << language
          << "\"))) {}\n";
      if (language == u"pt")
        out << cls << "::" << cls << "(QString localeName) : " << base << "(std::move(localeName)) {}\n";
    } else {
      out << cls << "::" << cls << "() = default;\n";
    }
    out << "const MessageEntry* " << cls << "::entry(int id) const {\n";
    // The parent call is qualified, so it runs pt's version directly and does not come back to
    // this override. Other languages return their row without a test, as readLanguage reports any
    // text they lack.
    if (language == u"pt_BR") {
      out << "  return " << tables << "::kPtBr[id].isDefined() ? &" << tables << "::kPtBr[id] : " << parent
          << "::entry(id);\n}\n\n";
    } else {
      out << "  return &" << tables << "::k" << classSuffix(language) << "[id];\n}\n\n";
    }
  }

  // A language without a data file has no case and falls to the English class after the switch,
  // which is why main insists on en.json. The load function calls the same lookup and hands its
  // result to readyTask.
  out << "std::unique_ptr<" << base << "> lookup" << base << "(const Locale& locale) {\n"
      << "  switch (resolveCatalogueLanguage(locale, u\"" << base << "\")) {\n";
  for (const QString& language : languages) {
    out << "    case CatalogueLanguage::" << languageEnumerator(language) << ": return std::make_unique<"
        << base << classSuffix(language) << ">();\n";
  }
  if (languages.size() < kLanguages.size()) out << "    default: break;\n";
  out << "  }\n  return std::make_unique<" << base << "En>();\n}\n\n"
      << "Task<std::shared_ptr<const " << base << ">> load" << base << "(const Locale& locale) {\n"
      << "  return readyTask(std::shared_ptr<const " << base << ">(lookup" << base << "(locale)));\n}\n\n"
      << "}  // namespace velodia\n";
  return s;
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 for errors in the input or in writing, and 0 when
// both output files are up to date.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: %s SCHEMA DATA_DIR OUT_DIR BASE_NAME\n", argv[0]);
    return 2;
  }
  const QString schemaPath = args[1];
  const QDir dataDir(args[2]);
  const QString outDir = args[3];
  const QString baseName = args[4];

  Errors errors;
  auto schema = readSchema(schemaPath, errors);
  // The language files are checked against the schema, so a faulty schema ends the run before they
  // are read.
  if (!schema || errors.any()) {
    errors.print();
    return 1;
  }

  // The languages are the data files that exist: a new language is one new file.
  QStringList languages;
  for (const QFileInfo& file : dataDir.entryInfoList({"*.json"}, QDir::Files, QDir::Name)) {
    if (!kLanguages.contains(file.completeBaseName())) {
      errors.add(file.filePath(), "is not one of the fifteen interface languages");
    }
  }
  // Walks kLanguages, not the directory, so the output order does not depend on how files are
  // listed.
  for (const QString& language : kLanguages) {
    if (QFileInfo::exists(dataDir.filePath(language + ".json"))) languages << language;
  }
  if (!languages.contains("en")) errors.add(dataDir.path(), "has no en.json");
  if (languages.contains("pt_BR") && !languages.contains("pt")) {
    errors.add(dataDir.filePath("pt_BR.json"), "needs pt.json, to which it falls back");
  }

  std::map<QString, std::map<QString, Entry>> data;
  for (const QString& language : languages) {
    // Just pt_BR is partial, as it is the one language whose generated class has another language
    // as its parent.
    data[language] =
        readLanguage(*schema, dataDir.filePath(language + ".json"), language, language == u"pt_BR", errors);
  }
  // Nothing has been written so far, so errors in the input leave the previous output in place.
  if (errors.any()) {
    errors.print();
    return 1;
  }

  QDir().mkpath(outDir);
  if (!writeIfChanged(outDir + "/" + baseName + ".h", header(*schema, languages)) ||
      !writeIfChanged(outDir + "/" + baseName + ".cpp", source(*schema, baseName, languages, data))) {
    std::fprintf(stderr, "error: cannot write into %s\n", qPrintable(outDir));
    return 1;
  }
  return 0;
}
