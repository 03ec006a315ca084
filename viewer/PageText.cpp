#include "viewer/PageText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "book/AsciiCase.h"
#include "book/ByteBlocks.h"
#include "book/Placeholder.h"

namespace vlx {
namespace {

// Rewrites 2 to 6, in their order: what each matches (lower case) and where,
// counted from the match's start, its address goes in. The matched letters
// from there to the match's end come out in lower case.
struct Needle {
  std::string_view word;
  std::size_t insertAt;
};
constexpr std::size_t kNeedleCount = 5;
constexpr std::array<Needle, kNeedleCount> kNeedles = {{
    {"\"im", 1},
    {"mainpic", 0},
    {"navfonpic", 0},
    {"topfon", 0},
    {"navpic", 0},
}};
constexpr std::string_view kAddressStart = "res://";
// The placeholder, found in the same scan when the reader's name is put in
// in the same pass (see RewritePage).
constexpr std::size_t kSlots = kNeedleCount + 1;
constexpr std::size_t kPlaceholderSlot = kNeedleCount;
constexpr std::array<Needle, kSlots> kScanned = {{
    kNeedles[0], kNeedles[1], kNeedles[2], kNeedles[3], kNeedles[4], {"<vlxuser>", 0}}};
static_assert(EqualsIgnoreAsciiCase(kScanned[kPlaceholderSlot].word, kReaderNamePlaceholder));

// The rewrites run one after another over each other's results. They are
// carried out in one pass over the page, which gives the same text because:
//  - no word overlaps itself, so every occurrence the sequential rewrite
//    finds is one the page already has, unless an earlier rewrite put an
//    address into its middle;
//  - an inserted address "res://P/" holds no letter of a later word at its
//    edges ('r', 'e', 's', ':', '/'), so no later word reaches into it or
//    out of it: inside it only P can match, and P is rewritten on its own.
constexpr bool Overlaps(std::string_view w) {
  for (std::size_t k = 1; k < w.size(); ++k)
    if (w.substr(0, k) == w.substr(w.size() - k)) return true;
  return false;
}
constexpr bool SingleNeedlePassIsExact() {
  for (std::size_t i = 0; i < kNeedleCount; ++i) {
    const Needle& n = kNeedles[i];
    if (n.word.empty() || n.insertAt > n.word.size() || Overlaps(n.word)) return false;
    for (char c : n.word)
      if (c != FoldAscii(c)) return false;
    if (i > 0)
      for (char c : std::string_view("res:/"))
        if (n.word.find(c) != std::string_view::npos) return false;
    // No word reaches into a placeholder.
    if (n.word.find_first_of("<>") != std::string_view::npos) return false;
  }
  return true;
}
static_assert(SingleNeedlePassIsExact(), "the rewrites no longer commute with a single pass");

constexpr std::size_t kMaxNeedle = [] {
  std::size_t m = 0;
  for (const Needle& n : kScanned) m = std::max(m, n.word.size());
  return m;
}();

// The page is scanned in windows; the occurrences that decide an
// insertion lie at most a few words further on, well inside the margin.
constexpr std::size_t kWindow = 64 * 1024;
constexpr std::size_t kMargin = 8 * kMaxNeedle * kNeedleCount;
static_assert(kMargin >= (kNeedleCount + 1) * kMaxNeedle);

// An insertion: its position in the page shifted past the number of the
// rewrite that makes it, so that insertions sort by place, then by rewrite.
constexpr unsigned kNeedleBits = 4;
static_assert(kSlots <= (1u << kNeedleBits));
static_assert(kMaxRewrittenPageBytes <= (std::uint64_t{1} << (32 - kNeedleBits)));
using Insertion = std::uint32_t;
constexpr Insertion MakeInsertion(std::size_t at, std::size_t needle) {
  return static_cast<Insertion>(at << kNeedleBits | needle);
}

using bytes::Block;
using bytes::kBlock;
using bytes::Lanes;
using bytes::Load;
using bytes::Splat;

// Letter case aside, does the page hold needle n at s?
bool MatchesAt(const unsigned char* t, std::size_t s, const Needle& n) {
  for (std::size_t k = 0; k < n.word.size(); ++k)
    if (FoldAscii(t[s + k]) != static_cast<unsigned char>(n.word[k])) return false;
  return true;
}

// The same eight bytes at a time, for starts with at least sixteen bytes
// after them: ASCII capitals folded in a word, compared under a mask.
std::uint64_t Load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

std::uint64_t Fold8(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low7 = x & (0x7F * kOnes);
  const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;  // bit 7: at least 'A'
  const std::uint64_t pastZ = low7 + (0x7F - 'Z') * kOnes;  // bit 7: past 'Z'
  return x | ((fromA & ~pastZ & ~x & (0x80 * kOnes)) >> 2);
}

struct NeedleWords {
  std::uint64_t head = 0, headMask = 0, tail = 0;  // tail: the last eight letters of a longer word
};

NeedleWords WordsOf(const Needle& n) {
  NeedleWords w;
  unsigned char bytes[8] = {}, mask[8] = {};
  for (std::size_t k = 0; k < std::min<std::size_t>(8, n.word.size()); ++k) {
    bytes[k] = static_cast<unsigned char>(n.word[k]);
    mask[k] = 0xFF;
  }
  std::memcpy(&w.head, bytes, 8);
  std::memcpy(&w.headMask, mask, 8);
  if (n.word.size() > 8) std::memcpy(&w.tail, n.word.data() + n.word.size() - 8, 8);
  return w;
}

bool WordsMatchAt(const unsigned char* t, std::size_t s, const Needle& n, const NeedleWords& w) {
  if ((Fold8(Load8(t + s)) & w.headMask) != w.head) return false;
  return n.word.size() <= 8 || Fold8(Load8(t + s + n.word.size() - 8)) == w.tail;
}

template <std::size_t K>
Block NeedleHits(const unsigned char* p, Block head) {
  constexpr Needle n = kScanned[K];
  const Block tail = Load(p + n.word.size() - 1) | Splat(0x20);
  return (Block)((head == Splat(static_cast<unsigned char>(n.word.front() | 0x20))) &
                 (tail == Splat(static_cast<unsigned char>(n.word.back() | 0x20))));
}

template <std::size_t... K>
Block BlockHits(const unsigned char* p, std::array<Block, kSlots>& hits, std::index_sequence<K...>) {
  const Block head = Load(p) | Splat(0x20);
  return ((hits[K] = NeedleHits<K>(p, head)) | ...);
}

class Rewriter {
public:
  // With a name, the placeholders are put in too (see RewritePage).
  Rewriter(std::size_t firstNeedle, const std::array<std::string, kNeedleCount>& addresses,
           std::optional<std::string_view> name = std::nullopt)
      : first_(firstNeedle), addresses_(addresses), name_(name) {
    for (std::size_t k = 0; k < kSlots; ++k) words_[k] = WordsOf(kScanned[k]);
  }

  // The page with the needles from firstNeedle on rewritten.
  std::string Run(std::string_view text) {
    t_ = reinterpret_cast<const unsigned char*>(text.data());
    n_ = text.size();
    if (n_ > kMaxRewrittenPageBytes) throw PageTooLarge();
    std::size_t added = 0, removed = 0;  // the page grows by added - removed
    std::vector<Insertion> insertions, merged;
    for (std::size_t b = 0; b < n_; b += kWindow) {
      const std::size_t e = std::min(n_, b + kWindow);
      Collect(b > kMargin ? b - kMargin : 0, std::min(n_, e + kMargin));
      Select();
      // The window's own insertions, in order.
      const Insertion lo = MakeInsertion(b, 0), hi = MakeInsertion(e, 0);
      merged.clear();
      for (std::size_t k = first_; k < kSlots; ++k) {
        const auto& sel = selected_[k];
        const auto from = std::lower_bound(sel.begin(), sel.end(), lo);
        const auto to = std::lower_bound(from, sel.end(), hi);
        const std::size_t count = static_cast<std::size_t>(to - from);
        if (count == 0) continue;
        const std::size_t grow = k == kPlaceholderSlot ? name_->size() : addresses_[k].size();
        if (k == kPlaceholderSlot) removed += count * kScanned[k].word.size();
        if (grow > (kMaxRewrittenPageBytes - n_ + removed - added) / count) throw PageTooLarge();
        added += count * grow;
        const std::size_t before = merged.size();
        merged.insert(merged.end(), from, to);
        std::inplace_merge(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(before), merged.end());
      }
      insertions.insert(insertions.end(), merged.begin(), merged.end());
    }
    const std::size_t size = n_ + added - removed;
    return Assemble(insertions, size);
  }

private:
  // Every occurrence starting in [from, to), needle by needle, in order.
  void Collect(std::size_t from, std::size_t to) {
    for (auto& r : raw_) r.clear();
    const std::size_t end = name_ ? kSlots : kNeedleCount;
    std::size_t s = from;
    if (n_ >= kBlock + kMaxNeedle) {
      const std::size_t last = std::min(to, n_ - kBlock - kMaxNeedle + 1);
      std::array<Block, kSlots> hits;
      for (; s < last; s += kBlock) {
        if (Lanes(BlockHits(t_ + s, hits, std::make_index_sequence<kSlots>())) == 0) continue;
        for (std::size_t k = first_; k < end; ++k)
          for (unsigned bits = Lanes(hits[k]); bits != 0; bits &= bits - 1) {
            const std::size_t at = s + static_cast<std::size_t>(__builtin_ctz(bits));
            if (at < to && WordsMatchAt(t_, at, kScanned[k], words_[k])) raw_[k].push_back(at);
          }
      }
    }
    for (; s < to; ++s)
      for (std::size_t k = first_; k < end; ++k)
        if (s + kScanned[k].word.size() <= n_ && MatchesAt(t_, s, kScanned[k])) raw_[k].push_back(s);
  }

  // The occurrences that the sequential rewrite would find: those with no
  // earlier rewrite's insertion strictly inside them.
  void Select() {
    // No word reaches into a placeholder ('<' and '>' are in none), and the
    // placeholder is not rescanned: every one is put in.
    selected_[kPlaceholderSlot].clear();
    for (std::size_t s : raw_[kPlaceholderSlot]) selected_[kPlaceholderSlot].push_back(MakeInsertion(s, kPlaceholderSlot));
    for (std::size_t k = first_; k < kNeedleCount; ++k) {
      selected_[k].clear();
      const std::size_t len = kNeedles[k].word.size();
      std::array<std::size_t, kNeedleCount> at{};
      for (std::size_t s : raw_[k]) {
        bool broken = false;
        for (std::size_t i = first_; i < k && !broken; ++i) {
          const auto& sel = selected_[i];
          while (at[i] < sel.size() && sel[at[i]] <= MakeInsertion(s, kNeedleCount)) ++at[i];
          broken = at[i] < sel.size() && sel[at[i]] < MakeInsertion(s + len, 0);
        }
        if (!broken) selected_[k].push_back(MakeInsertion(s + kNeedles[k].insertAt, k));
      }
    }
  }

  std::string Assemble(const std::vector<Insertion>& insertions, std::size_t size) const {
    std::string out(size, '\0');
    char* o = out.data();
    std::size_t from = 0;
    std::size_t lowerUntil = 0;  // rewritten letters come out in lower case
    auto copy = [&](std::size_t to) {
      std::memcpy(o, t_ + from, to - from);
      for (std::size_t i = from; i < std::min(to, lowerUntil); ++i) o[i - from] = static_cast<char>(FoldAscii(t_[i]));
      o += to - from;
      from = to;
    };
    for (Insertion ins : insertions) {
      const std::size_t at = ins >> kNeedleBits;
      const std::size_t k = ins & ((1u << kNeedleBits) - 1);
      copy(at);
      if (k == kPlaceholderSlot) {
        std::memcpy(o, name_->data(), name_->size());
        o += name_->size();
        from = at + kScanned[k].word.size();
        continue;
      }
      const std::string& address = addresses_[k];
      std::memcpy(o, address.data(), address.size());
      o += address.size();
      lowerUntil = std::max(lowerUntil, at - kNeedles[k].insertAt + kNeedles[k].word.size());
    }
    copy(n_);
    return out;
  }

  std::size_t first_;
  const std::array<std::string, kNeedleCount>& addresses_;
  std::optional<std::string_view> name_;
  const unsigned char* t_ = nullptr;
  std::size_t n_ = 0;
  std::array<std::vector<std::size_t>, kSlots> raw_;
  std::array<std::vector<Insertion>, kSlots> selected_;
  std::array<NeedleWords, kSlots> words_;
};

// What each rewrite puts in: "res://", P with the later rewrites applied to
// it (an address is page text to the rewrites after it), "/".
std::array<std::string, kNeedleCount> Addresses(std::string_view programUrlPath) {
  std::array<std::string, kNeedleCount> addresses;
  for (std::size_t k = kNeedleCount; k-- > 0;) {
    const std::string path = Rewriter(k + 1, addresses).Run(programUrlPath);
    addresses[k] = std::string(kAddressStart) + path + "/";
  }
  return addresses;
}

}  // namespace

PageTooLarge::PageTooLarge() : std::runtime_error("The page is too large to be shown") {}

std::string JoinPageLines(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const auto* t = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  out.reserve(n + 2);
  // Line ends already CR LF stay where they are; only the others make the
  // text be copied in pieces.
  std::size_t copied = 0;  // bytes before this are in out
  std::size_t skip = 0;    // the LF of a CR LF already seen
  auto lineEnd = [&](std::size_t i) {
    if (i < skip) return;
    if (t[i] == '\r' && i + 1 < n && t[i + 1] == '\n') {
      skip = i + 2;
      return;
    }
    out.append(bytes.data() + copied, i - copied);
    out += "\r\n";
    copied = i + 1;
  };
  using namespace bytes;
  std::size_t s = 0;
  for (; s + kBlock <= n; s += kBlock) {
    const Block b = Load(t + s);
    for (unsigned bits = Lanes(Equal(b, '\r') | Equal(b, '\n')); bits != 0; bits &= bits - 1)
      lineEnd(s + static_cast<std::size_t>(__builtin_ctz(bits)));
  }
  for (; s < n; ++s)
    if (t[s] == '\r' || t[s] == '\n') lineEnd(s);
  out.append(bytes.data() + copied, n - copied);
  // The last line gets its line break too.
  if (n != 0 && t[n - 1] != '\r' && t[n - 1] != '\n') out += "\r\n";
  return out;
}

namespace {

// The reader's name is text in the page, never markup: it may stand in an
// element's text or in an attribute value in either kind of quotes.
std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string RewritePage(std::string_view text, std::string_view readerName,
                        std::string_view programUrlPath) {
  // The name goes in in the same pass as the rewrites, at the placeholders
  // of the page's own text, and is never scanned. The rewrites neither make
  // nor break a placeholder: none of their words holds '<' or '>', and the
  // encoded path holds neither.
  const std::string name = HtmlText(readerName);
  return Rewriter(0, Addresses(programUrlPath), name).Run(text);
}

}  // namespace vlx
