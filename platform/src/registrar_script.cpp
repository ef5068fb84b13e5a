/*
 * Runs registry scripts: it fills in %name% replacements, parses the text into a tree of keys and
 * values, and applies that tree to the registry or takes it out again. RunScript leads through
 * ExpandReplacements and ParseScript, where Parser pulls tokens from Lexer, and then walks the
 * tree inside Transact with Register or Unregister. Both walks recurse over the script's keys and
 * pass a changed flag upwards, which decides whether a hive is reported as changed. Text is
 * expanded and parsed in full before a hive is opened, so a malformed script changes nothing.
 */
#include "registrar_script.h"

#include <new>

namespace platform::reg {
namespace {

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && Fold(a) == Fold(b);
}

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' ||
         c == 0xFEFF;
}

// text holds a quoted string without its outer quotes and with '' reduced to one; kind is what
// separates a quoted '{' from an opening brace.
struct Token {
  enum Kind { kEnd, kWord, kQuoted, kOpen, kClose, kEquals };
  Kind kind = kEnd;
  std::u16string text;
};

// Splits a script into words, 'quoted' strings ('' is a quote) and the standalone { } =.
class Lexer {
 public:
  explicit Lexer(std::u16string_view s) : s_(s) {}

  // The next token; false on a malformed one.
  bool Next(Token& t) {
    // A peeked token is handed over with the result its read gave, so an error found by Peek is
    // reported again here.
    if (peeked_) {
      peeked_ = false;
      t = std::move(peek_);
      return peekOk_;
    }
    return Read(t);
  }
  bool Peek(Token& t) {
    if (!peeked_) {
      peekOk_ = Read(peek_);
      peeked_ = true;
    }
    t = peek_;
    return peekOk_;
  }

 private:
  bool Read(Token& t) {
    t.text.clear();
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
    if (pos_ == s_.size()) {
      t.kind = Token::kEnd;
      return true;
    }
    if (s_[pos_] == u'\'') {
      t.kind = Token::kQuoted;
      for (++pos_;; ++pos_) {
        if (pos_ == s_.size()) return false;
        // In 'it''s' the second quote is followed by another, so one is skipped and one added,
        // giving it's; a quote standing alone ends the string.
        if (s_[pos_] == u'\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == u'\'') {
            ++pos_;
          } else {
            ++pos_;
            return true;
          }
        }
        t.text += s_[pos_];
      }
    }
    // Only blanks end a word, so {a and x=y are single words and braces need space around them. A
    // quote inside a word, as in s'text', is malformed.
    std::size_t start = pos_;
    while (pos_ < s_.size() && !IsSpace(s_[pos_])) {
      if (s_[pos_] == u'\'') return false;
      ++pos_;
    }
    t.text = s_.substr(start, pos_ - start);
    t.kind = t.text == u"{"   ? Token::kOpen
             : t.text == u"}" ? Token::kClose
             : t.text == u"=" ? Token::kEquals
                              : Token::kWord;
    return true;
  }

  std::u16string_view s_;
  std::size_t pos_ = 0;
  Token peek_;
  bool peeked_ = false;
  bool peekOk_ = true;
};

class Parser {
 public:
  explicit Parser(std::u16string_view text) : lex_(text) {}

  // Reads blocks such as HKCR { ... } until the text ends. Empty text is valid and gives no roots.
  bool Script(std::vector<ScriptRoot>& roots) {
    Token t;
    while (true) {
      if (!lex_.Next(t)) return false;
      if (t.kind == Token::kEnd) return true;
      if (t.kind != Token::kWord) return false;
      ScriptRoot root;
      if (!RootHive(t.text, root.hive)) return false;
      if (!lex_.Next(t) || t.kind != Token::kOpen) return false;
      if (!Body(nullptr, root.keys, 1)) return false;
      roots.push_back(std::move(root));
    }
  }

 private:
  static bool RootHive(std::u16string_view name, Hive& hive) {
    if (EqualsIgnoringCase(name, u"HKCR") || EqualsIgnoringCase(name, u"HKEY_CLASSES_ROOT")) {
      hive = kClassesRoot;
    } else if (EqualsIgnoringCase(name, u"HKCU") ||
               EqualsIgnoringCase(name, u"HKEY_CURRENT_USER")) {
      hive = kCurrentUser;
    } else if (EqualsIgnoringCase(name, u"HKLM") ||
               EqualsIgnoringCase(name, u"HKEY_LOCAL_MACHINE")) {
      hive = kLocalMachine;
    } else {
      return false;
    }
    return true;
  }

  static bool IsKeyword(std::u16string_view word) {
    for (std::u16string_view keyword : {u"ForceRemove", u"NoRemove", u"Delete", u"val"})
      if (EqualsIgnoringCase(word, keyword)) return true;
    return false;
  }

  // The entries of a block up to its closing brace. owner is null for a root block, which
  // holds keys only.
  bool Body(ScriptKey* owner, std::vector<ScriptKey>& keys, std::size_t depth) {
    Token t;
    while (true) {
      if (!lex_.Next(t)) return false;
      if (t.kind == Token::kClose) return true;
      if (t.kind == Token::kWord && EqualsIgnoringCase(t.text, u"val")) {
        if (!owner) return false;  // a root block holds keys only
        Value value;
        if (!lex_.Next(t) || (t.kind != Token::kWord && t.kind != Token::kQuoted)) return false;
        if (t.text.size() > kMaxValueNameLength) return false;
        value.name = std::move(t.text);
        if (!lex_.Next(t) || t.kind != Token::kEquals || !ValueSpec(value)) return false;
        owner->values.push_back(std::move(value));
        continue;
      }
      ScriptKey key;
      if (t.kind == Token::kWord) {
        if (EqualsIgnoringCase(t.text, u"ForceRemove")) {
          key.flag = ScriptKey::Flag::kForceRemove;
        } else if (EqualsIgnoringCase(t.text, u"NoRemove")) {
          key.flag = ScriptKey::Flag::kNoRemove;
        } else if (EqualsIgnoringCase(t.text, u"Delete")) {
          key.flag = ScriptKey::Flag::kDelete;
        }
        // The name follows its modifier, so t moves on to it and the checks below serve both
        // forms.
        if (key.flag != ScriptKey::Flag::kNone && !lex_.Next(t)) return false;
      }
      // A key named like a keyword must be quoted.
      if (t.kind == Token::kWord && IsKeyword(t.text)) return false;
      if (t.kind != Token::kWord && t.kind != Token::kQuoted) return false;
      // A backslash is refused so that each key name stands for one level; deeper keys must be
      // nested in braces.
      if (t.text.empty() || t.text.size() > kMaxKeyNameLength ||
          t.text.find(u'\\') != std::u16string::npos)
        return false;
      key.name = std::move(t.text);
      // What follows may belong to the next entry, so the parser peeks and takes the token only if
      // it is = or {.
      if (!lex_.Peek(t)) return false;
      if (t.kind == Token::kEquals) {
        lex_.Next(t);
        key.defaultValue.emplace();
        if (!ValueSpec(*key.defaultValue)) return false;
        if (!lex_.Peek(t)) return false;
      }
      if (t.kind == Token::kOpen) {
        lex_.Next(t);
        // kMaxDepth bounds the recursion here and with it that of Register and Unregister, which
        // follow the same tree.
        if (depth >= kMaxDepth || !Body(&key, key.keys, depth + 1)) return false;
      }
      keys.push_back(std::move(key));
    }
  }

  // "s 'text'" or "d 'number'" / "d number" (decimal, or hex after 0x).
  bool ValueSpec(Value& value) {
    Token type, data;
    if (!lex_.Next(type) || type.kind != Token::kWord || !lex_.Next(data)) return false;
    if (EqualsIgnoringCase(type.text, u"s")) {
      if (data.kind != Token::kQuoted) return false;
      value.type = REG_SZ;
      value.text = std::move(data.text);
      return true;
    }
    if (EqualsIgnoringCase(type.text, u"d")) {
      if (data.kind != Token::kQuoted && data.kind != Token::kWord) return false;
      value.type = REG_DWORD;
      return Number(data.text, value.number);
    }
    return false;
  }

  static bool Number(std::u16string_view text, DWORD& out) {
    unsigned base = 10;
    // 0x alone is too short to count as a prefix; it is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
      base = 16;
      text.remove_prefix(2);
    }
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char16_t c : text) {
      unsigned digit;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (base == 16 && c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
      } else if (base == 16 && c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else {
        return false;
      }
      v = v * base + digit;
      // Checked after each digit, v is at most 0xFFFFFFFF before the next step and cannot overflow
      // 64 bits. 0x1F gives 1, then 1 * 16 + 15 = 31; 4294967296 is refused.
      if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<DWORD>(v);
    return true;
  }

  Lexer lex_;
};

// Sets a value unless it already holds exactly that, so that registering again changes nothing.
void Set(Key& key, const Value& value, bool& changed) {
  const Value* old = key.FindValue(value.name);
  if (old && old->type == value.type && old->text == value.text && old->number == value.number)
    return;
  key.SetValue(value);
  changed = true;
}

void Register(Key& parent, const ScriptKey& entry, bool& changed) {
  using Flag = ScriptKey::Flag;
  if (entry.flag == Flag::kDelete) {
    // Remove stands before changed so that it runs even when changed is already true.
    changed = parent.Remove(entry.name) || changed;
    return;
  }
  std::unique_ptr<Key> old;
  // The old key is taken out but kept alive, so that the rebuilt one can be compared with it at
  // the end.
  if (entry.flag == Flag::kForceRemove) old = parent.Detach(entry.name);
  bool created = false;
  Key& key = parent.Child(entry.name, &created);
  // The flag is local because the comparison below overrides it for kForceRemove, and that must
  // not wipe out a change the caller already noted for a sibling.
  bool keyChanged = created;
  if (entry.defaultValue) Set(key, *entry.defaultValue, keyChanged);
  for (const Value& value : entry.values) Set(key, value, keyChanged);
  for (const ScriptKey& child : entry.keys) Register(key, child, keyChanged);
  // A key replaced whole by the same content is no change.
  if (entry.flag == Flag::kForceRemove) keyChanged = !old || !SameContent(*old, key);
  changed = changed || keyChanged;
}

// Children go first, because a plain key is removed only once it has no subkeys left. kNoRemove
// keeps the key and its values, yet its children have been handled by then; kForceRemove removes
// the key without looking at its subkeys.
void Unregister(Key& parent, const ScriptKey& entry, bool& changed) {
  using Flag = ScriptKey::Flag;
  if (entry.flag == Flag::kDelete) return;
  Key* key = parent.Find(entry.name);
  if (!key) return;
  if (entry.flag == Flag::kForceRemove) {
    parent.Remove(entry.name);
    changed = true;
    return;
  }
  for (const ScriptKey& child : entry.keys) Unregister(*key, child, changed);
  if (entry.flag == Flag::kNoRemove) return;
  for (const Value& value : entry.values) changed = key->RemoveValue(value.name) || changed;
  // A key that still has subkeys the script does not name belongs to someone else too.
  if (key->subkeys.empty()) {
    parent.Remove(entry.name);
    changed = true;
  }
}

}  // namespace

bool ExpandReplacements(std::u16string_view script, const std::vector<Replacement>& replacements,
                        std::u16string& out) {
  out.clear();
  out.reserve(script.size());
  while (!script.empty()) {
    std::size_t percent = script.find(u'%');
    out += script.substr(0, percent);
    if (percent == std::u16string_view::npos) break;
    script.remove_prefix(percent + 1);
    std::size_t close = script.find(u'%');
    if (close == std::u16string_view::npos) return false;
    std::u16string_view name = script.substr(0, close);
    script.remove_prefix(close + 1);
    // Two percent signs in a row stand for one: 50%% becomes 50%.
    if (name.empty()) {
      out += u'%';
      continue;
    }
    const Replacement* found = nullptr;
    for (const Replacement& r : replacements)
      if (EqualsIgnoringCase(r.name, name)) found = &r;
    if (!found) return false;
    // The value goes straight to out and is not scanned again, so a percent sign inside it stays
    // as it is.
    out += found->value;
  }
  return true;
}

// On false, roots may still hold the blocks read before the error.
bool ParseScript(std::u16string_view text, std::vector<ScriptRoot>& roots) {
  roots.clear();
  return Parser(text).Script(roots);
}

HRESULT RunScript(std::u16string_view script, const std::vector<Replacement>& replacements,
                  bool doRegister) {
  try {
    std::u16string expanded;
    std::vector<ScriptRoot> roots;
    if (!ExpandReplacements(script, replacements, expanded) || !ParseScript(expanded, roots))
      return DISP_E_EXCEPTION;
    if (roots.empty()) return S_OK;
    LONG rc = Transact([&](Transaction& tx) {
      for (const ScriptRoot& root : roots) {
        LONG error = ERROR_SUCCESS;
        Key* hive = tx.Open(root.hive, &error);
        if (!hive) return error;
        bool changed = false;
        for (const ScriptKey& key : root.keys)
          (doRegister ? Register : Unregister)(*hive, key, changed);
        if (changed) tx.Changed(root.hive);
      }
      return ERROR_SUCCESS;
    });
    // ERROR_SUCCESS converts to S_OK, so success and failure leave the same way.
    return HRESULT_FROM_WIN32(rc);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace platform::reg
