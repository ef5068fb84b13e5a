/*
 * Keeps one hive as a tree of keys and values and converts it to and from a line-based text.
 * Lookups and changes fold the name first, so the maps are ordered by folded name while each node
 * keeps the spelling it was created with. SerializeHive walks the tree in map order, which gives
 * equal trees equal text for the same token. ParseHive rebuilds the tree line by line and carries
 * a current key that decides where the next value line goes. Writer and reader have to change
 * together: whatever AppendQuoted emits, LineReader must accept.
 */
#include "registry_tree.h"

#include <charconv>
#include <vector>

#include "base/utf8.h"
#include "platform/system.h"

namespace platform::reg {

// Only A to Z change, so the result has the input's length and does not depend on the locale:
// Software and SOFTWARE both give software. A map lookup with an unfolded name would miss.
std::u16string Fold(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

Key* Key::Find(std::u16string_view child) {
  auto it = subkeys.find(Fold(child));
  return it == subkeys.end() ? nullptr : it->second.get();
}

const Key* Key::Find(std::u16string_view child) const {
  return const_cast<Key*>(this)->Find(child);
}

// try_emplace adds an empty pointer only when the folded name is new, and the key is then built in
// place. An existing child keeps its content and first spelling: asking for Foo and then FOO
// returns the same key, named Foo, with created false the second time.
Key& Key::Child(std::u16string_view child, bool* created) {
  auto [it, inserted] = subkeys.try_emplace(Fold(child));
  if (inserted) {
    it->second = std::make_unique<Key>();
    it->second->name = std::u16string(child);
  }
  if (created) *created = inserted;
  return *it->second;
}

bool Key::Remove(std::u16string_view child) {
  return subkeys.erase(Fold(child)) > 0;
}

std::unique_ptr<Key> Key::Detach(std::u16string_view child) {
  // Extracting the map node moves the pointer out without copying or destroying the subtree, so
  // pointers into it stay valid and the caller becomes its owner.
  auto node = subkeys.extract(Fold(child));
  return node ? std::move(node.mapped()) : nullptr;
}

// Both maps are ordered by folded name, so walking them in step pairs equal names. The size checks
// must come first because the loops test only the end of a. Spelling counts here: keys named Foo
// and foo differ, although Find treats them as one.
bool SameContent(const Key& a, const Key& b) {
  if (a.name != b.name || a.values.size() != b.values.size() ||
      a.subkeys.size() != b.subkeys.size())
    return false;
  for (auto i = a.values.begin(), j = b.values.begin(); i != a.values.end(); ++i, ++j) {
    const Value& x = i->second;
    const Value& y = j->second;
    if (i->first != j->first || x.name != y.name || x.type != y.type || x.text != y.text ||
        x.number != y.number)
      return false;
  }
  for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j)
    if (i->first != j->first || !SameContent(*i->second, *j->second)) return false;
  return true;
}

// The pointer leads into the map: a later SetValue of the same name changes what it shows, and
// RemoveValue ends its life.
const Value* Key::FindValue(std::u16string_view valueName) const {
  auto it = values.find(Fold(valueName));
  return it == values.end() ? nullptr : &it->second;
}

void Key::SetValue(Value value) {
  std::u16string folded = Fold(value.name);
  auto it = values.find(folded);
  if (it != values.end()) {
    value.name = it->second.name;  // a value keeps the case it was created with
    // Replaces type, text and number together, so nothing of the old value remains when a string
    // becomes a number.
    it->second = std::move(value);
  } else {
    values.emplace(std::move(folded), std::move(value));
  }
}

bool Key::RemoveValue(std::u16string_view valueName) {
  return values.erase(Fold(valueName)) > 0;
}

namespace {

constexpr std::string_view kMagic = "qdw-registry-hive";
constexpr std::string_view kVersion = "1";
constexpr std::size_t kMaxTokenLength = 32;

void AppendQuoted(std::string& out, std::u16string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      base::AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c == u'\r') {
      out += "\\r";
    } else if (c == u'\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      base::AppendUtf8(out, c);
    }
  }
  out += '"';
}

// path holds pointers to the names in the tree, so the tree must not change during the walk. The
// root has an empty path and gets no key line; its values follow the header directly, where
// ParseHive still has the root as current key.
void SerializeKey(const Key& key, std::vector<const std::u16string*>& path, std::string& out) {
  if (!path.empty()) {
    out += "key";
    for (const std::u16string* name : path) {
      out += ' ';
      AppendQuoted(out, *name);
    }
    out += '\n';
  }
  // Values go out before the subkeys, because a value line belongs to the last key line above it.
  for (const auto& [folded, value] : key.values) {
    out += "  value ";
    AppendQuoted(out, value.name);
    if (value.type == REG_DWORD) {
      out += " dword ";
      out += std::to_string(value.number);
    } else {
      out += " sz ";
      AppendQuoted(out, value.text);
    }
    out += '\n';
  }
  for (const auto& [folded, child] : key.subkeys) {
    path.push_back(&child->name);
    SerializeKey(*child, path, out);
    path.pop_back();
  }
}

// Reads one line of a hive file.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : s_(line) {}

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  bool AtEnd() {
    SkipSpace();
    return pos_ == s_.size();
  }
  bool PeekQuote() {
    SkipSpace();
    return pos_ < s_.size() && s_[pos_] == '"';
  }
  // A run of ASCII letters, digits and '-'.
  std::string_view Word() {
    // An empty result means that the next character cannot start a word; it matches no record or
    // type name, so callers need no separate check.
    SkipSpace();
    std::size_t start = pos_;
    while (pos_ < s_.size() && (IsAlnum(s_[pos_]) || s_[pos_] == '-')) ++pos_;
    return s_.substr(start, pos_ - start);
  }
  bool Quoted(std::u16string& out, std::string* error) {
    out.clear();
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '"') return Fail(error, "expected a quoted string");
    ++pos_;
    while (true) {
      if (pos_ >= s_.size()) return Fail(error, "unterminated string");
      unsigned char b = static_cast<unsigned char>(s_[pos_]);
      if (b == '"') {
        ++pos_;
        return true;
      }
      if (b == '\\') {
        if (!Escape(out, error)) return false;
      } else if (b < 0x20 || b == 0x7F) {
        return Fail(error, "control character in string");
      } else if (b < 0x80) {
        out += static_cast<char16_t>(b);
        ++pos_;
      } else {
        char32_t c;
        if (!Utf8(c)) return Fail(error, "invalid UTF-8");
        // Reverses the pairing in AppendQuoted: for 0x1F600 the offset 0xF600 gives 0xD800 + 0x3D
        // and 0xDC00 + 0x200.
        if (c >= 0x10000) {
          out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          out += static_cast<char16_t>(c);
        }
      }
    }
  }

 private:
  static bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  static bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
  }
  bool Escape(std::u16string& out, std::string* error) {
    if (++pos_ >= s_.size()) return Fail(error, "unterminated escape");
    char e = s_[pos_++];
    switch (e) {
      case '\\':
        out += u'\\';
        return true;
      case '"':
        out += u'"';
        return true;
      case 'n':
        out += u'\n';
        return true;
      case 'r':
        out += u'\r';
        return true;
      case 't':
        out += u'\t';
        return true;
      case 'u': {
        // pos_ is at most the size here, so the subtraction cannot wrap.
        if (s_.size() - pos_ < 4) return Fail(error, "short \\u escape");
        unsigned v = 0;
        // For an unsigned, from_chars takes no sign or 0x prefix and stops at the first character
        // that is not a hex digit. The check of end therefore demands all four: 00G1 stops after
        // two and fails.
        auto [end, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
        if (ec != std::errc() || end != s_.data() + pos_ + 4) return Fail(error, "bad \\u escape");
        pos_ += 4;
        // Surrogates are accepted in this form, which is how unpaired halves survive a round trip.
        out += static_cast<char16_t>(v);
        return true;
      }
      default:
        return Fail(error, "unknown escape");
    }
  }
  // Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
  bool Utf8(char32_t& c) {
    const std::size_t length = base::Utf8SequenceAt(s_, pos_, &c);
    pos_ += length;
    return length != 0;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

bool ValidKeyName(std::u16string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength &&
         name.find(u'\\') == std::u16string_view::npos;
}

bool ParseHeader(std::string_view line, std::string* token) {
  LineReader r(line);
  if (r.Word() != kMagic || r.Word() != kVersion) return false;
  std::string_view t = r.Word();
  // The token may be missing, which leaves t empty. The caller's token is written only once the
  // whole line is accepted.
  if (t.size() > kMaxTokenLength || !r.AtEnd()) return false;
  if (token) *token = std::string(t);
  return true;
}

bool ParseLine(std::string_view line, Key& root, Key*& current, std::string* error) {
  LineReader r(line);
  if (r.AtEnd()) return true;
  if (line.find_first_not_of(" \t") != std::string_view::npos &&
      line[line.find_first_not_of(" \t")] == '#')
    return true;
  std::string_view record = r.Word();
  std::u16string name;
  if (record == "key") {
    // Each key line spells the full path, so the walk restarts at the root and Child creates
    // missing levels. A repeated path returns to the same key, and a line without names selects
    // the root.
    Key* key = &root;
    std::size_t depth = 0;
    while (r.PeekQuote()) {
      if (!r.Quoted(name, error)) return false;
      if (!ValidKeyName(name)) return *error = "invalid key name", false;
      if (++depth > kMaxDepth) return *error = "key path too deep", false;
      key = &key->Child(name);
    }
    if (!r.AtEnd()) return *error = "unexpected text after key path", false;
    current = key;
    return true;
  }
  if (record == "value") {
    Value value;
    if (!r.Quoted(value.name, error)) return false;
    if (value.name.size() > kMaxValueNameLength) return *error = "value name too long", false;
    std::string_view type = r.Word();
    if (type == "sz") {
      value.type = REG_SZ;
      if (!r.Quoted(value.text, error)) return false;
    } else if (type == "dword") {
      value.type = REG_DWORD;
      std::string_view digits = r.Word();
      auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value.number, 10);
      // The whole word must be a number that fits: 4294967296 sets ec, -1 does not parse as
      // unsigned, and 12ab leaves end short of the word's end.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return *error = "bad dword", false;
    } else {
      return *error = "unknown value type", false;
    }
    if (!r.AtEnd()) return *error = "unexpected text after value", false;
    current->SetValue(std::move(value));
    return true;
  }
  return *error = "unknown record", false;
}

}  // namespace

std::string SerializeHive(const Key& root, std::string_view token) {
  std::string out;
  out += kMagic;
  out += ' ';
  out += kVersion;
  if (!token.empty()) {
    out += ' ';
    out += token;
  }
  out += '\n';
  std::vector<const std::u16string*> path;
  SerializeKey(root, path, out);
  out += "end\n";  // tells a complete file from a truncated one
  return out;
}

std::string HeaderToken(std::string_view firstBytes) {
  std::size_t end = firstBytes.find('\n');
  // Without a line end the header may be cut short, and part of a token would look like a whole
  // one.
  if (end == std::string_view::npos) return {};
  std::string_view line = firstBytes.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string token;
  return ParseHeader(line, &token) ? token : std::string();
}

bool ParseHive(std::string_view text, Key& root, std::string* token, std::string* error) {
  std::string ignored;
  // The helpers write through error without testing it, so it must point somewhere from here on.
  if (!error) error = &ignored;
  Key* current = &root;
  std::size_t lineNumber = 0;
  bool ended = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber;
    bool ok;
    if (lineNumber == 1) {
      ok = ParseHeader(line, token);
    } else if (ended) {
      // Only blank lines may follow the end line; even a # comment is refused there.
      ok = line.find_first_not_of(" \t") == std::string_view::npos;
      if (!ok) *error = "text after end";
    } else if (line == "end") {
      ok = ended = true;
    } else {
      ok = ParseLine(line, root, current, error);
    }
    if (!ok) {
      if (lineNumber == 1) *error = "not a registry hive file";
      *error = "line " + std::to_string(lineNumber) + ": " + *error;
      return false;
    }
  }
  // Reached when the text ran out without an error. A header alone counts as truncated, since the
  // end line is required even for an empty hive.
  if (!ended) return *error = lineNumber == 0 ? "empty hive file" : "truncated hive file", false;
  return true;
}

}  // namespace platform::reg
