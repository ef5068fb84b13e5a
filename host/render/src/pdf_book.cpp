/*
 * Joins the pages of finished PDF parts into one PDF with an outline. PdfBook::Open reserves the
 * number of the shared page tree. Append reads a part through PartFile, PartReader and Lexer,
 * gives its objects new numbers, checks them, and copies them to the output with their stream data
 * untouched, noting the pages in kids_ and the part in entries_. Finish builds the page tree,
 * outline and catalog from those two lists, so it comes last. PdfPartTrailer writes the trailer
 * entries that ReadPartTrailer takes apart, so the two must change together.
 */
#include "host/render/pdf_book.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "base/utf8.h"
#include "pdf_file.h"
#include "platform/error_text.h"
#include "platform/system.h"

namespace qdw::host {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Bounds the memory used while stream data is copied, however long the stream: 256 KiB at a time.
constexpr std::size_t kCopyChunk = 1 << 18;
// No object head of our own writer comes near this; a larger one is not a part.
constexpr std::size_t kMaxHead = 8 << 20;
// ReadTable loads everything from the cross-reference table to the end of the part at once; this
// caps it at 64 MiB.
constexpr std::size_t kMaxTrailer = 64 << 20;

std::string HexOf(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The bytes are taken as unsigned so that one above 0x7F, as in UTF-8, gives an index of 0 to
  // 15: 0xE9 becomes "E9".
  for (unsigned char c : bytes) hex += kHex[c >> 4], hex += kHex[c & 15];
  return hex;
}

// A PDF text string: UTF-16 (big-endian, with its mark) in hex.
std::string TextString(const std::string& utf8) {
  // Four digits per UTF-16 unit, so "é" gives <FEFF00E9>, and a character beyond U+FFFF gives its
  // two surrogates. Hex also spares escaping parentheses and backslashes.
  std::string out = "<FEFF";
  for (char16_t u : base::Utf16FromUtf8(utf8))
    for (int shift : {12, 8, 4, 0}) out += kHex[(u >> shift) & 15];
  return out + ">";
}

// Text for XML: valid UTF-8, with what XML cannot hold (most controls, invalid bytes) as
// U+FFFD and its markup characters escaped.
std::string XmlText(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0xFFFD;
    const std::size_t n = base::Utf8SequenceAt(utf8, at, &c);
    // A length of zero marks an invalid sequence. Stepping over one byte then keeps the loop
    // moving and lets the next byte start a sequence of its own.
    at += n ? n : 1;
    // A carriage return is replaced too: tab and newline are the controls that pass.
    if (!n || (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
    // Quotes stay as they are because Metadata puts this text between tags, not inside attribute
    // values.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        base::AppendUtf8(out, c);
    }
  }
  return out;
}

// PDF's own set of white space, which counts the null byte and leaves out the vertical tab, so
// std::isspace would not do.
bool Whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// These end a bare token without any white space: "/Type/Page" is two names.
bool Delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// The difference between kEnd, kBad and the rest steers the callers: PartReader::Parse answers
// kBad by asking for more text. kInteger is digits alone, so "-3" is a kNumber and can't pass for
// an object number, an offset or a length.
enum class Kind {
  kEnd,
  kInteger,
  kNumber,
  kName,
  kString,
  kHexString,
  kOpenArray,
  kCloseArray,
  kOpenDict,
  kCloseDict,
  kKeyword,
  kBad
};

// A token as a span of the lexed text, end exclusive, not a copy. Parse relies on the positions to
// copy what lies between two references unchanged.
struct Lexeme {
  Kind kind = Kind::kEnd;
  std::size_t begin = 0, end = 0;
};

// The tokens of PDF object syntax. A token cut off by the end of the text is kBad.
class Lexer {
 public:
  // The text is viewed, not held: the caller's string must outlive the lexer and stay unchanged
  // while its tokens are in use.
  explicit Lexer(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}
  // The position just after the last token read; ReadTable takes the trailer's dictionary from
  // here.
  std::size_t At() const { return at_; }

  Lexeme Next() {
    for (;;) {
      while (at_ < text_.size() && Whitespace(text_[at_])) ++at_;
      if (at_ < text_.size() && text_[at_] == '%') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
        // A comment without its line end may go on in text not yet read, so this is kBad rather
        // than kEnd.
        if (at_ == text_.size()) return {Kind::kBad, at_, at_};
        continue;
      }
      break;
    }
    const std::size_t begin = at_;
    if (at_ == text_.size()) return {Kind::kEnd, begin, begin};
    const char c = text_[at_++];
    auto token = [&](Kind kind) { return Lexeme{kind, begin, at_}; };
    switch (c) {
      case '[':
        return token(Kind::kOpenArray);
      case ']':
        return token(Kind::kCloseArray);
      case '{':
      case '}':
        return token(Kind::kKeyword);
      case '>':
        if (at_ < text_.size() && text_[at_] == '>') return ++at_, token(Kind::kCloseDict);
        return token(Kind::kBad);
      case '<':
        if (at_ < text_.size() && text_[at_] == '<') return ++at_, token(Kind::kOpenDict);
        while (at_ < text_.size() && text_[at_] != '>') {
          const char h = text_[at_++];
          if (!Whitespace(h) && !std::isxdigit(static_cast<unsigned char>(h)))
            return token(Kind::kBad);
        }
        if (at_ == text_.size()) return token(Kind::kBad);
        return ++at_, token(Kind::kHexString);
      case '(': {
        int depth = 1;
        while (at_ < text_.size() && depth > 0) {
          const char s = text_[at_++];
          // The escaped character is skipped unseen, so the parenthesis in "(a\)b)" doesn't close
          // the string. A backslash as the last character leaves at_ one past the end, which the
          // test after the loop sets right.
          if (s == '\\')
            ++at_;
          else if (s == '(')
            ++depth;
          else if (s == ')')
            --depth;
        }
        // at_ is pulled back to the end before the token is made, so that its span stays within
        // the text.
        if (depth > 0 || at_ > text_.size()) return at_ = text_.size(), token(Kind::kBad);
        return token(Kind::kString);
      }
      case ')':
        return token(Kind::kBad);
      case '/':
        while (at_ < text_.size() && !Whitespace(text_[at_]) && !Delimiter(text_[at_])) ++at_;
        return Cut(token(Kind::kName));
      default:
        break;
    }
    while (at_ < text_.size() && !Whitespace(text_[at_]) && !Delimiter(text_[at_])) ++at_;
    const std::string_view word = text_.substr(begin, at_ - begin);
    // Just the characters are looked at, not their order: "1.2.3" passes as a kNumber. Such tokens
    // are copied as they stand and never evaluated.
    const bool digits = word.find_first_not_of("0123456789") == std::string_view::npos;
    const bool number = word.find_first_not_of("0123456789+-.") == std::string_view::npos;
    return Cut(token(digits ? Kind::kInteger : number ? Kind::kNumber : Kind::kKeyword));
  }

  std::string_view Text(const Lexeme& l) const { return text_.substr(l.begin, l.end - l.begin); }

 private:
  // A bare token running into the end of the text may go on beyond it.
  Lexeme Cut(Lexeme l) const {
    // If a read stops after "12", the file may hold "123", and "endob" may be the start of
    // "endobj". It follows that a bare token counts only with at least one more byte after it,
    // even at the very end of an object's region.
    return l.end == text_.size() ? Lexeme{Kind::kBad, l.begin, l.end} : l;
  }

  std::string_view text_;
  std::size_t at_;
};

// Expects digits and doesn't check for them, so callers also test for kInteger before they use the
// result. The limit of 15 digits keeps the sum far from overflow, and lets offsets and lengths be
// added later without wrapping.
std::optional<std::uint64_t> Whole(std::string_view digits) {
  std::uint64_t v = 0;
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// A part opened for reading at any offset.
class PartFile {
 public:
  ~PartFile() {
    if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  }
  bool Open(const std::string& path, std::string* error) {
    // Sharing for reading alone keeps others from writing to the part while its offsets are in
    // use. Anything but a disk file is refused, since the reader needs a size and has to seek.
    handle_ = platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE ||
        platform::GetFileType(handle_) != platform::kFileTypeDisk) {
      *error =
          "cannot read the pages: " + platform::SystemMessage(handle_ == INVALID_HANDLE_VALUE
                                                                  ? platform::GetLastError()
                                                                  : platform::kErrorBadFileType);
      return false;
    }
    DWORD high = 0;
    const DWORD low = platform::GetFileSize(handle_, &high);
    size_ = std::uint64_t{high} << 32 | low;
    return true;
  }
  std::uint64_t Size() const { return size_; }
  // Exactly size bytes at offset, or false.
  bool Read(std::uint64_t offset, std::size_t size, std::string* out) {
    out->resize(size);
    // Subtracting after the first test avoids offset + size, which could wrap around.
    if (offset > size_ || size > size_ - offset) return false;
    LONG high = static_cast<LONG>(offset >> 32);
    // SetFilePointer returns the low half of the new position, and 0xFFFFFFFF is a valid low half.
    // Only a last error set since this reset tells a failure from such a position.
    platform::SetLastError(0);
    const DWORD low = platform::SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFFu),
                                               &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && platform::GetLastError() != 0) return false;
    std::size_t done = 0;
    while (done < size) {
      DWORD got = 0;
      // ReadFile counts in 32 bits, so a larger request goes in pieces of at most 1 GiB. Getting
      // nothing before the size is reached counts as a failure.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
      if (!platform::ReadFile(handle_, out->data() + done, want, &got, nullptr) || got == 0)
        return false;
      done += got;
    }
    return true;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::uint64_t size_ = 0;
};

// One object of a part as the book writes it.
struct PartObject {
  // From the start of the part, like dataOffset once ReadObject has returned.
  std::uint64_t offset = 0;  // of "n 0 obj" in the part
  // The object's number in the part; Append maps it to the book's number when it writes.
  std::uint64_t local = 0;
  std::string body;  // between "obj" and "stream" or "endobj", renumbered
  bool stream = false;
  std::uint64_t dataOffset = 0, dataLength = 0;
  // In the part's numbering, and zero when the length is given directly. Append looks the number
  // up once all objects are read, as the length may stand after its stream.
  std::uint64_t lengthObject = 0;            // a /Length given by reference
  // Kept so that the object can serve as the length of a stream.
  std::optional<std::uint64_t> wholeNumber;  // the object is this number alone
};

// Reads one part's structure. ReadTable comes first, then ReadObject for each object, then
// CheckStreamEnd once dataLength is final. It borrows the file and the error string, and error
// must not be null because Fail writes through it.
class PartReader {
 public:
  PartReader(PartFile& file, std::string* error) : file_(file), error_(error) {}

  // The offsets of the part's objects by number, and its trailer's dictionary.
  bool ReadTable(std::map<std::uint64_t, std::uint64_t>* offsets, std::string* trailer,
                 std::uint64_t* tableAt) {
    const std::uint64_t size = file_.Size();
    std::string tail;
    // The last 64 bytes have to hold "startxref" and its number. A shorter file is read whole, so
    // the subtraction below can't go under zero.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 64));
    if (!file_.Read(size - tailSize, tailSize, &tail)) return Fail("it cannot be read");
    const std::size_t mark = tail.rfind("startxref");
    if (mark == std::string::npos) return Fail("it has no cross-reference table");
    // Starts behind the nine letters of "startxref".
    Lexer tailLexer(tail, mark + 9);
    const Lexeme at = tailLexer.Next();
    const auto table = Whole(tailLexer.Text(at));
    if (at.kind != Kind::kInteger || !table || *table >= size || size - *table > kMaxTrailer)
      return Fail("its cross-reference table is out of place");
    *tableAt = *table;
    std::string text;
    if (!file_.Read(*table, static_cast<std::size_t>(size - *table), &text))
      return Fail("it cannot be read");
    Lexer lexer(text);
    Lexeme l = lexer.Next();
    if (lexer.Text(l) != "xref") return Fail("it has no cross-reference table");
    for (;;) {
      // Each section starts with its first object number and a count; the word "trailer" in place
      // of a number ends the table.
      l = lexer.Next();
      if (lexer.Text(l) == "trailer") break;
      const Lexeme count = lexer.Next();
      // An entry takes 20 bytes, so a part of 2000 bytes has room for 100 at most. A larger count
      // is refused before the loop trusts it.
      const auto first = Whole(lexer.Text(l)), n = Whole(lexer.Text(count));
      if (l.kind != Kind::kInteger || count.kind != Kind::kInteger || !first || !n ||
          *n > size / 20)
        return Fail("its cross-reference table is damaged");
      for (std::uint64_t i = 0; i < *n; ++i) {
        const Lexeme where = lexer.Next(), generation = lexer.Next(), use = lexer.Next();
        const auto offset = Whole(lexer.Text(where));
        if (where.kind != Kind::kInteger || generation.kind != Kind::kInteger || !offset ||
            (lexer.Text(use) != "n" && lexer.Text(use) != "f"))
          return Fail("its cross-reference table is damaged");
        // The section "2 3" covers objects 2, 3 and 4 in turn. Free entries ("f") are left out of
        // the map, so a reference to one later counts as missing.
        if (lexer.Text(use) == "n") {
          // Objects must lie before the table: Append uses the table's offset as the end of the
          // last object.
          if (*offset >= *table) return Fail("its cross-reference table is damaged");
          (*offsets)[*first + i] = *offset;
        }
      }
    }
    const std::size_t start = lexer.At();
    // The titles can't hold this word by accident, because PdfPartTrailer writes them in hex.
    const std::size_t end = text.find("startxref", start);
    if (end == std::string::npos) return Fail("its trailer is damaged");
    *trailer = text.substr(start, end - start);
    return true;
  }

  // Reads the object at offset (numbered local in the part), renumbering its references by
  // renumber; insert goes before the end of its dictionary (a page's additions).
  bool ReadObject(std::uint64_t local, std::uint64_t offset, std::uint64_t next,
                  const std::map<std::uint64_t, int>& renumber, const std::string& insert,
                  PartObject* object) {
    object->offset = offset;
    object->local = local;
    // next is where the following object or the table begins, and must not be less than offset.
    // Two numbers sharing an offset give an empty region, which Parse refuses.
    const std::uint64_t region = next - offset;
    // Most of a stream object is data that needn't be parsed, so reading starts with 4096 bytes
    // and grows fourfold while Parse asks for more: 4096, 16384, 65536 and so on, up to the whole
    // region or the first size that reaches kMaxHead. Each try parses from the start again.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(region, 4096));
    std::string text;
    for (;;) {
      if (!file_.Read(offset, want, &text)) return Fail("it cannot be read");
      const int parsed = Parse(text, local, renumber, insert, object);
      if (parsed > 0) break;
      if (parsed < 0 || want == region || want >= kMaxHead)
        return Fail("object " + std::to_string(local) + " cannot be read");
      want = static_cast<std::size_t>(std::min<std::uint64_t>(region, want * 4));
    }
    // Parse counts from the start of the object; this makes the offset one within the part.
    if (object->stream) object->dataOffset += offset;
    return true;
  }

  // The stream's data ends where its length says: "endstream" follows it.
  bool CheckStreamEnd(const PartObject& object, std::uint64_t next) {
    const std::uint64_t end = object.dataOffset + object.dataLength;
    // Tested before end is used, or next - end below would wrap around.
    if (object.dataLength > next - object.dataOffset)
      return Fail("a stream runs beyond its object");
    std::string text;
    // 16 bytes leave room for up to seven white-space characters before the nine letters of
    // "endstream".
    if (!file_.Read(end, static_cast<std::size_t>(std::min<std::uint64_t>(next - end, 16)), &text))
      return Fail("it cannot be read");
    std::size_t at = 0;
    while (at < text.size() && Whitespace(text[at])) ++at;
    if (text.compare(at, 9, "endstream") != 0) return Fail("a stream's length is wrong");
    return true;
  }

  // Returns false so that a caller can report and leave in one statement; Append uses it for its
  // own checks too.
  bool Fail(const std::string& why) {
    *error_ = "the PDF pages could not be added: " + why;
    return false;
  }

 private:
  // 1 when the object is whole in text, 0 when more text is needed, -1 when it is not an object.
  int Parse(const std::string& text, std::uint64_t local,
            const std::map<std::uint64_t, int>& renumber, const std::string& insert,
            PartObject* object) {
    Lexer lexer(text);
    const Lexeme number = lexer.Next(), generation = lexer.Next(), obj = lexer.Next();
    // Tested before the contents: a head cut short calls for more text and is not yet a wrong
    // object.
    for (const Lexeme& l : {number, generation, obj})
      if (l.kind == Kind::kBad) return 0;
    // The number found must be the one the table gave, so a table that points elsewhere is caught
    // here. Generations other than 0 are refused, as the book writes "0 R" throughout.
    if (number.kind != Kind::kInteger || Whole(lexer.Text(number)) != local ||
        lexer.Text(generation) != "0" || lexer.Text(obj) != "obj")
      return -1;
    std::vector<Lexeme> lexemes;
    Lexeme end;
    for (;;) {
      const Lexeme l = lexer.Next();
      if (l.kind == Kind::kBad || l.kind == Kind::kEnd) return 0;
      if (l.kind == Kind::kKeyword && (lexer.Text(l) == "endobj" || lexer.Text(l) == "stream")) {
        end = l;
        break;
      }
      lexemes.push_back(l);
    }
    object->stream = lexer.Text(end) == "stream";
    object->wholeNumber.reset();
    if (lexemes.size() == 1 && lexemes[0].kind == Kind::kInteger)
      object->wholeNumber = Whole(lexer.Text(lexemes[0]));
    // Renumbered references; /Length of the stream's own dictionary; insert at its end.
    std::string body;
    // The body is built from slices of the text: copied marks how far it has been taken over. With
    // object 5 renumbered to 12, "/Font 5 0 R" adds the slice up to the 5, then "12 0 R", and
    // copied moves behind the R. Digits inside strings belong to a string token and are never
    // touched.
    std::size_t copied = obj.end;
    int depth = 0;
    std::size_t lastClose = std::string::npos;
    std::optional<std::uint64_t> length;
    for (std::size_t i = 0; i < lexemes.size(); ++i) {
      const Lexeme& l = lexemes[i];
      if (l.kind == Kind::kOpenDict) ++depth;
      // Ends up at the close of the outermost dictionary, where insert goes; nested dictionaries
      // close at a greater depth.
      if (l.kind == Kind::kCloseDict && --depth == 0) lastClose = i;
      const bool reference = i + 2 < lexemes.size() && l.kind == Kind::kInteger &&
                             lexemes[i + 1].kind == Kind::kInteger &&
                             lexemes[i + 2].kind == Kind::kKeyword &&
                             lexer.Text(lexemes[i + 2]) == "R";
      // Depth 1 keeps out a /Length in a nested dictionary, which doesn't describe this stream.
      if (depth == 1 && l.kind == Kind::kName && lexer.Text(l) == "/Length" &&
          i + 1 < lexemes.size()) {
        const Lexeme& v = lexemes[i + 1];
        const bool byReference = i + 3 < lexemes.size() && lexemes[i + 3].kind == Kind::kKeyword &&
                                 lexer.Text(lexemes[i + 3]) == "R";
        if (v.kind != Kind::kInteger) return -1;
        length = Whole(lexer.Text(v));
        if (!length) return -1;
        // For "/Length 7 0 R", 7 is kept in the part's numbering, while the reference itself is
        // renumbered in the body when the loop reaches it.
        if (byReference) object->lengthObject = *length, length.reset();
      }
      if (!reference) continue;
      const auto target = Whole(lexer.Text(l));
      const auto it = target ? renumber.find(*target) : renumber.end();
      // A reference to an object the table doesn't list refuses the part; copied as it is, its
      // number would mean some other object of the book.
      if (it == renumber.end() || lexer.Text(lexemes[i + 1]) != "0") return -1;
      body.append(text, copied, l.begin - copied);
      body += std::to_string(it->second) + " 0 R";
      copied = lexemes[i + 2].end;
      // Passes over the generation and the R, so the generation isn't taken for the start of
      // another reference.
      i += 2;
    }
    if (depth != 0) return -1;
    if (!insert.empty()) {
      if (lastClose == std::string::npos) return -1;
      body.append(text, copied, lexemes[lastClose].begin - copied);
      body += insert;
      copied = lexemes[lastClose].begin;
    }
    body.append(text, copied, end.begin - copied);
    const std::size_t first = body.find_first_not_of(" \r\n\t\f");
    const std::size_t last = body.find_last_not_of(" \r\n\t\f");
    object->body = first == std::string::npos ? "" : body.substr(first, last - first + 1);
    if (object->stream) {
      std::size_t data = end.end;
      // The keyword must be followed by a line feed, alone or after a carriage return, and the
      // data starts right behind it. A lone carriage return is refused; text that stops here asks
      // for more.
      if (data < text.size() && text[data] == '\r') ++data;
      if (data >= text.size()) return 0;
      if (text[data] != '\n') return -1;
      object->dataOffset = data + 1;
      if (!length && !object->lengthObject) return -1;
      object->dataLength = length.value_or(0);
    }
    return 1;
  }

  PartFile& file_;
  std::string* error_;
};

// The values of the trailer's /QdwPages (references) and /QdwTitles (hex strings).
bool ReadPartTrailer(const std::string& trailer, std::vector<std::uint64_t>* pages,
                     std::vector<std::string>* titles) {
  Lexer lexer(trailer);
  const std::string_view pagesKey = "/QdwPages", titlesKey = "/QdwTitles";
  bool sawPages = false, sawTitles = false;
  // Looks at the tokens one after another, whatever else the trailer holds, until it has passed
  // both keys.
  for (Lexeme l = lexer.Next(); l.kind != Kind::kEnd; l = lexer.Next()) {
    if (l.kind == Kind::kBad) return false;
    const bool isPages = lexer.Text(l) == pagesKey, isTitles = lexer.Text(l) == titlesKey;
    if (!isPages && !isTitles) continue;
    if (lexer.Next().kind != Kind::kOpenArray) return false;
    for (;;) {
      // Text that ends inside an array fails the kind tests below, so the loop can't run on.
      const Lexeme item = lexer.Next();
      if (item.kind == Kind::kCloseArray) break;
      if (isPages) {
        const Lexeme generation = lexer.Next(), r = lexer.Next();
        const auto n = Whole(lexer.Text(item));
        if (item.kind != Kind::kInteger || !n || lexer.Text(generation) != "0" ||
            lexer.Text(r) != "R")
          return false;
        pages->push_back(*n);
      } else {
        if (item.kind != Kind::kHexString) return false;
        std::string hex;
        for (char c : lexer.Text(item).substr(1, item.end - item.begin - 2))
          if (!Whitespace(c)) hex += c;
        // PDF takes a missing last digit as 0: <414> is the bytes 41 and 40. The lexer let through
        // nothing but hex digits and white space, so stoi below always has two digits to convert.
        if (hex.size() % 2) hex += '0';
        std::string bytes;
        for (std::size_t i = 0; i < hex.size(); i += 2)
          bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        titles->push_back(std::move(bytes));
      }
    }
    (isPages ? sawPages : sawTitles) = true;
  }
  // Page k goes with title k, so the lists must be of equal length. Refusing an empty list also
  // gives each outline entry a first and a last page, on which Finish relies.
  return sawPages && sawTitles && pages->size() == titles->size() && !pages->empty();
}

// The XMP packet of one page: the part's title as its source, the page's own as its title.
std::string Metadata(const std::string& drawing, const std::string& sheet) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "   <dc:source>" +
         XmlText(drawing) +
         "</dc:source>\n"
         "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
         XmlText(sheet) +
         "</rdf:li></rdf:Alt></dc:title>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"r\"?>";
}

}  // namespace

// pageRefs holds complete references, such as "4 0 R 9 0 R ". Titles go in as the hex of their
// bytes, "A1" as <4131>, so no character in them can end the string or look like a key.
std::string PdfPartTrailer(std::string_view pageRefs, const std::vector<std::string>& titles) {
  std::string trailer = "/QdwPages [" + std::string(pageRefs) + "] /QdwTitles [";
  for (const std::string& title : titles) trailer += "<" + HexOf(title) + "> ";
  return trailer + "]";
}

PdfBook::PdfBook() : file_(std::make_unique<PdfFile>()) {}
PdfBook::~PdfBook() = default;

bool PdfBook::Open(const std::string& path, std::string* error) {
  path_ = path;
  if (!file_->Open(path, error)) return false;
  // Reserved now because the pages of each part must name their parent; its contents wait until
  // Finish knows all the pages.
  pagesRoot_ = file_->NewObject();
  return true;
}

// A part refused before the copying starts leaves kids_ and entries_ as they were, and the book
// can take the next one. A read that fails during the copying sets broken_ and ends the book.
bool PdfBook::Append(const std::string& partPath, const std::string& title, std::string* error) {
  std::string ignored;
  // The readers write their messages without testing for null, so they're given a string in any
  // case.
  if (!error) error = &ignored;
  if (broken_ || !file_->IsOpen()) {
    *error = "the book cannot take more pages";
    return false;
  }
  PartFile part;
  if (!part.Open(partPath, error)) return false;
  PartReader reader(part, error);
  std::map<std::uint64_t, std::uint64_t> offsets;
  std::string trailer;
  std::uint64_t tableAt = 0;
  if (!reader.ReadTable(&offsets, &trailer, &tableAt)) return false;
  std::vector<std::uint64_t> pages;
  std::vector<std::string> titles;
  if (!ReadPartTrailer(trailer, &pages, &titles))
    return reader.Fail("its trailer does not list its pages");
  for (std::uint64_t page : pages)
    if (!offsets.count(page)) return reader.Fail("a page it lists is missing");

  // New numbers in the book: object 1 is the page tree; each page gains its metadata.
  std::map<std::uint64_t, int> renumber{{1, pagesRoot_}};
  for (const auto& [local, offset] : offsets)
    if (local != 1) renumber[local] = file_->NewObject();
  std::map<std::uint64_t, int> metadataOf;
  for (std::uint64_t page : pages) metadataOf[page] = file_->NewObject();

  // Every object is read and checked before anything is written.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> byOffset;  // offset, number
  for (const auto& [local, offset] : offsets) byOffset.emplace_back(offset, local);
  std::sort(byOffset.begin(), byOffset.end());
  std::vector<PartObject> objects(byOffset.size());
  std::map<std::uint64_t, std::size_t> indexOf;
  for (std::size_t i = 0; i < byOffset.size(); ++i) {
    const auto [offset, local] = byOffset[i];
    if (local == 1) return reader.Fail("it writes the page tree's number");
    const std::uint64_t next = i + 1 < byOffset.size() ? byOffset[i + 1].first : tableAt;
    const auto metadata = metadataOf.find(local);
    const std::string insert = metadata == metadataOf.end()
                                   ? ""
                                   : " /Metadata " + std::to_string(metadata->second) + " 0 R";
    if (!reader.ReadObject(local, offset, next, renumber, insert, &objects[i])) return false;
    indexOf[local] = i;
  }
  // A second pass, since a stream's length may be an object that lies behind the stream.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    PartObject& o = objects[i];
    if (!o.stream) continue;
    if (o.lengthObject) {
      const auto it = indexOf.find(o.lengthObject);
      if (it == indexOf.end() || !objects[it->second].wholeNumber)
        return reader.Fail("a stream's length is missing");
      o.dataLength = *objects[it->second].wholeNumber;
    }
    const std::uint64_t next = i + 1 < objects.size() ? objects[i + 1].offset : tableAt;
    if (!reader.CheckStreamEnd(o, next)) return false;
  }
  // The blank after "/Page" keeps "/Type /Pages" from matching. The spelling is the one
  // PdfCanvas::EndPage writes, so a change there must be made here too.
  for (std::uint64_t page : pages)
    if (objects[indexOf[page]].body.find("/Type /Page ") == std::string::npos)
      return reader.Fail("an object it lists is not a page");

  // Copied in the part's order; stream data as it is.
  std::string chunk;
  for (const PartObject& o : objects) {
    file_->BeginObject(renumber[o.local]);
    file_->Put(o.body);
    if (!o.stream) {
      file_->EndObject();
      continue;
    }
    file_->Put("\nstream\n");
    // 600000 bytes go as 262144, 262144 and 75712. An empty stream skips the loop but still gets
    // its keywords.
    for (std::uint64_t done = 0; done < o.dataLength;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(o.dataLength - done, kCopyChunk));
      if (!part.Read(o.dataOffset + done, n, &chunk)) {
        // Part of an object is already in the output and can't be taken back, so Append and Finish
        // both refuse from here on.
        broken_ = true;
        return reader.Fail("it stopped reading");
      }
      file_->Put(chunk);
      done += n;
    }
    file_->Put("\nendstream\nendobj\n");
  }
  Entry entry{title, {}, titles};
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const std::string xml = Metadata(title, titles[k]);
    file_->BeginObject(metadataOf[pages[k]]);
    file_->Put("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xml.size()) +
               " >>\nstream\n");
    file_->Put(xml);
    file_->Put("\nendstream\nendobj\n");
    // The page's position in kids_, taken before it is added: with three pages in the book, the
    // next part's two get 3 and 4.
    entry.pages.push_back(kids_.size());
    kids_.push_back(renumber[pages[k]]);
  }
  entries_.push_back(std::move(entry));
  return true;
}

bool PdfBook::Finish(std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!file_->IsOpen()) {
    *error = "cannot write " + path_ + ": it was not started";
    return false;
  }
  // The output is given up rather than finished without pages or with a stream cut short.
  if (kids_.empty() || broken_) {
    file_->Abandon();
    *error = kids_.empty() ? "no page could be made; " + path_ + " is not written"
                           : "cannot write " + path_;
    return false;
  }
  std::string kids;
  for (int k : kids_) kids += std::to_string(k) + " 0 R ";
  file_->BeginObject(pagesRoot_);
  file_->Put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kids_.size()) + " >>");
  file_->EndObject();

  // The outline: each part, open, with its pages below it.
  const int outline = file_->NewObject();
  std::vector<int> items(entries_.size());
  // All the numbers are reserved before any item is written, because items name the ones after
  // them.
  for (int& item : items) item = file_->NewObject();
  // Counts the items seen with every part open: parts of 3 and 2 pages give 2 + 3 + 2 = 7.
  std::size_t visible = entries_.size();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    std::vector<int> sheets(e.pages.size());
    for (int& sheet : sheets) sheet = file_->NewObject();
    visible += sheets.size();
    auto link = [](std::string* d, const char* key, int object) {
      *d += std::string(" /") + key + " " + std::to_string(object) + " 0 R";
    };
    std::string d = "<< /Title " + TextString(e.title);
    link(&d, "Parent", outline);
    if (i > 0) link(&d, "Prev", items[i - 1]);
    if (i + 1 < items.size()) link(&d, "Next", items[i + 1]);
    link(&d, "First", sheets.front());
    link(&d, "Last", sheets.back());
    // A positive count shows the item open; a negative one would mean closed. The part's own item
    // leads to its first page.
    d += " /Count " + std::to_string(sheets.size()) + " /Dest [" +
         std::to_string(kids_[e.pages.front()]) + " 0 R /Fit] >>";
    file_->BeginObject(items[i]);
    file_->Put(d);
    file_->EndObject();
    for (std::size_t k = 0; k < sheets.size(); ++k) {
      std::string s = "<< /Title " + TextString(e.sheets[k]);
      link(&s, "Parent", items[i]);
      if (k > 0) link(&s, "Prev", sheets[k - 1]);
      if (k + 1 < sheets.size()) link(&s, "Next", sheets[k + 1]);
      s += " /Dest [" + std::to_string(kids_[e.pages[k]]) + " 0 R /Fit] >>";
      file_->BeginObject(sheets[k]);
      file_->Put(s);
      file_->EndObject();
    }
  }
  file_->BeginObject(outline);
  file_->Put("<< /Type /Outlines /First " + std::to_string(items.front()) + " 0 R /Last " +
             std::to_string(items.back()) + " 0 R /Count " + std::to_string(visible) + " >>");
  file_->EndObject();

  // /UseOutlines asks the viewer to show the outline when the book is opened.
  const int catalog = file_->NewObject();
  file_->BeginObject(catalog);
  file_->Put("<< /Type /Catalog /Pages " + std::to_string(pagesRoot_) + " 0 R /Outlines " +
             std::to_string(outline) + " 0 R /PageMode /UseOutlines >>");
  file_->EndObject();
  const int info = file_->NewObject();
  file_->BeginObject(info);
  file_->Put("<< /Producer (qdw) >>");
  file_->EndObject();
  return file_->FinishWithTrailer(
      "/Root " + std::to_string(catalog) + " 0 R /Info " + std::to_string(info) + " 0 R", error);
}

}  // namespace qdw::host
