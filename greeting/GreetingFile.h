#pragma once
// Whether a greeting file is what its kind needs before a player gets it:
// Audiopr.mp3 MPEG audio (after an ID3 tag, if any), Videopr.swf a Flash
// movie whose header the player can read. The reader says what is wrong in
// one message of its own instead of the players' technical ones; vlxbook
// warns the author with the same check.
#include <cstdint>
#include <string>

#include "greeting/GreetingRules.h"

namespace vlx::greeting {

enum class GreetingFault {
  None,
  Empty,
  NotAudio,       // no MPEG audio frame at its start
  FlashNotAudio,  // Audiopr.mp3 holds a Flash movie
  NotFlash,       // no FWS, CWS or ZWS signature
  AudioNotFlash,  // Videopr.swf holds MPEG audio
  Truncated,      // ends before what its header declares
  Damaged,        // a header or compressed data no player can read
};

struct GreetingCheck {
  GreetingFault fault = GreetingFault::None;
  // What is wrong, in English for the author (vlxbook); empty when nothing is.
  std::string detail;
};

// Reads what it needs of the file: the headers, and the whole compressed
// body of a compressed movie (up to kMaxCheckedMovieBytes of it inflated).
// Raises std::runtime_error (windows-1251, Messages.h) when the file cannot
// be read.
GreetingCheck CheckGreetingFile(GreetingKind kind, const std::string& path);

// A compressed movie's body is inflated this far to see that it is whole;
// beyond it only its start is checked, so that a huge movie does not keep
// the window from showing.
constexpr uint64_t kMaxCheckedMovieBytes = 32u << 20;

// The reader's message for a fault of the kind's file (windows-1251); empty
// for None. A file the player fails on later counts as Damaged.
std::string GreetingFaultText(GreetingKind kind, GreetingFault fault);

// The reader's message when no sound output can be opened (windows-1251).
const std::string& NoSoundText();
// The audio greeting has nothing to play it: Qt Multimedia is missing.
const std::string& NoPlayerText();

}  // namespace vlx::greeting
