#include "viewer/PageSplit.h"

#include <initializer_list>

#include "book/AsciiCase.h"
#include "book/ByteBlocks.h"

namespace vlx {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsAlpha(char c) {
  const char f = FoldAscii(c);
  return f >= 'a' && f <= 'z';
}

// The first place from `from` on where the lower-case needle stands, any
// ASCII letter case.
std::size_t FindIgnoreCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
    if (FoldAscii(text[i]) == needle[0] && EqualsIgnoreAsciiCase(text.substr(i, needle.size()), needle)) return i;
  return npos;
}

std::size_t After(std::string_view text, char c, std::size_t from) {
  const std::size_t at = text.find(c, from);
  return at == npos ? npos : at + 1;
}

// A start or end tag from its '<': its lower-case name and the place after
// its '>', read by the tokenizer's tag states (quoted attribute values may
// hold '>', quotes elsewhere are plain characters).
struct Tag {
  std::string name;
  std::size_t end = npos;
};

Tag ReadTag(std::string_view t, std::size_t lt) {
  Tag tag;
  std::size_t i = lt + 1;
  if (i < t.size() && t[i] == '/') ++i;
  while (i < t.size() && !IsSpace(t[i]) && t[i] != '/' && t[i] != '>') tag.name += FoldAscii(t[i++]);
  enum { BeforeName, Name, AfterName, BeforeValue, Quoted, Unquoted, AfterQuoted } state = BeforeName;
  char quote = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    // Only a quoted value holds a '>'; in every other state it ends the tag.
    if (c == '>' && state != Quoted) {
      tag.end = i + 1;
      return tag;
    }
    switch (state) {
      case BeforeName:
      case AfterName:
        if (c == '=' && state == AfterName) state = BeforeValue;
        else if (!IsSpace(c) && c != '/') state = Name;
        break;
      case Name:
        if (c == '=') state = BeforeValue;
        else if (IsSpace(c) || c == '/') state = AfterName;
        break;
      case BeforeValue:
        if (c == '"' || c == '\'') {
          quote = c;
          state = Quoted;
        } else if (!IsSpace(c)) {
          state = Unquoted;
        }
        break;
      case Quoted:
        if (c == quote) state = AfterQuoted;
        break;
      case Unquoted:
        if (IsSpace(c)) state = BeforeName;
        break;
      case AfterQuoted:
        state = BeforeName;
        if (!IsSpace(c) && c != '/') state = Name;
        break;
    }
  }
  return tag;  // runs past the end: end stays npos
}

// The end of a comment from its "<!--", past its "-->" or "--!>".
std::size_t CommentEnd(std::string_view t, std::size_t lt) {
  std::size_t i = lt + 4;
  if (i < t.size() && t[i] == '>') return i + 1;
  if (i + 1 < t.size() && t[i] == '-' && t[i + 1] == '>') return i + 2;
  for (; (i = t.find("--", i)) != npos; ++i) {
    if (i + 2 < t.size() && t[i + 2] == '>') return i + 3;
    if (i + 3 < t.size() && t[i + 2] == '!' && t[i + 3] == '>') return i + 4;
  }
  return npos;
}

// Where the text of a raw-text or RCDATA element ends: at its end tag, the
// name followed by a space, '/' or '>'.
std::size_t RawTextEnd(std::string_view t, const std::string& name, std::size_t from) {
  const std::string close = "</" + name;
  for (std::size_t i = from; (i = FindIgnoreCase(t, close, i)) != npos; ++i) {
    const std::size_t after = i + close.size();
    if (after < t.size() && (IsSpace(t[after]) || t[after] == '/' || t[after] == '>')) return i;
  }
  return npos;
}

bool OneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

std::optional<std::size_t> FirstPieceEnd(std::string_view page) {
  if (page.size() < kSplitPageMinBytes || page.size() > kSplitPageMaxBytes) return std::nullopt;
  const std::string_view t = page.substr(0, std::min(page.size(), kFirstPieceMaxBytes));
  bool inBody = false;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t lt = t.find('<', i);
    if (lt == npos || lt + 2 >= t.size()) return std::nullopt;
    const char c = t[lt + 1];
    const bool startTag = IsAlpha(c);
    const bool endTag = c == '/' && IsAlpha(t[lt + 2]);
    // Between tokens, in the body, right before a tag: the cut.
    if (inBody && lt >= kFirstPieceMinBytes && (startTag || endTag)) return lt;
    if (c == '!') {
      i = t.substr(lt, 4) == "<!--" ? CommentEnd(t, lt) : After(t, '>', lt);
    } else if (c == '?' || (c == '/' && !endTag)) {
      // A bogus comment ("</>" is one too, ended by its own '>').
      i = After(t, '>', lt + 1);
    } else if (endTag) {
      const Tag tag = ReadTag(t, lt);
      // After the body nothing may come between the tokens.
      if (tag.name == "body" || tag.name == "html") return std::nullopt;
      i = tag.end;
    } else if (startTag) {
      const Tag tag = ReadTag(t, lt);
      if (tag.end == npos) return std::nullopt;
      // Where a script element would join foreign content, stay inert,
      // close an open element or be ignored; and a policy that may forbid
      // the script.
      if (OneOf(tag.name, {"svg", "math", "template", "frameset", "colgroup", "plaintext"}) ||
          (tag.name == "meta" &&
           FindIgnoreCase(t.substr(lt, tag.end - lt), "content-security-policy", 0) != npos))
        return std::nullopt;
      if (tag.name == "body") inBody = true;
      i = tag.end;
      if (OneOf(tag.name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea",
                           "title"})) {
        const std::size_t close = RawTextEnd(t, tag.name, tag.end);
        // A script that opens "<!--" may hide its end tag: not worth the
        // tokenizer's escape states.
        if (close == npos || (tag.name == "script" && t.substr(tag.end, close - tag.end).find("<!--") != npos))
          return std::nullopt;
        // Its end tag still belongs to the element's text state.
        i = ReadTag(t, close).end;
      }
    } else {
      i = lt + 1;  // a '<' of the text
    }
    if (i == npos) return std::nullopt;
  }
  return std::nullopt;
}

std::string RestScriptTag(std::string_view restUrl) {
  std::string tag = "<script src=\"";
  for (char c : restUrl) {
    if (c == '&') tag += "&amp;";
    else tag += c;
  }
  tag += "\"></script>";
  return tag;
}

std::string RestScript(std::string_view rest) {
  // The page's own names cannot stand in for the document's members: an
  // element named "write" would otherwise hide document.write.
  static constexpr std::string_view kHead =
      "(function(d,s){s.parentNode.removeChild(s);Document.prototype.write.call(d,\"";
  static constexpr std::string_view kTail =
      "\");})(document,Object.getOwnPropertyDescriptor(Document.prototype,'currentScript').get.call(document));";
  std::string out;
  out.reserve(kHead.size() + rest.size() + rest.size() / 8 + kTail.size());
  out += kHead;
  const auto* t = reinterpret_cast<const unsigned char*>(rest.data());
  const std::size_t n = rest.size();
  std::size_t copied = 0;
  auto escape = [&](std::size_t at) {
    out.append(rest.data() + copied, at - copied);
    switch (t[at]) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        out += '\\';
        out += static_cast<char>(t[at]);
    }
    copied = at + 1;
  };
  using namespace bytes;
  std::size_t s = 0;
  for (; s + kBlock <= n; s += kBlock) {
    const Block b = Load(t + s);
    for (unsigned bits = Lanes(Equal(b, '\\') | Equal(b, '"') | Equal(b, '\r') | Equal(b, '\n')); bits != 0;
         bits &= bits - 1)
      escape(s + static_cast<std::size_t>(__builtin_ctz(bits)));
  }
  for (; s < n; ++s)
    if (t[s] == '\\' || t[s] == '"' || t[s] == '\r' || t[s] == '\n') escape(s);
  out.append(rest.data() + copied, n - copied);
  out += kTail;
  return out;
}

}  // namespace vlx
