#pragma once
// What the desktop groups a book's windows by: every copy of one book, under
// whatever file name, is one program to it.
#include <cstdint>
#include <string>
#include <string_view>

namespace vlx {

// WM_CLASS (both parts) and the Wayland app id: "vellumex-" and the book
// identifier's safe name.
std::string WindowClassOf(std::string_view bookId);

// The payload entries of the book's own icon: a PNG, and an SVG kept as the
// author gave it. The PNG wins when both are there.
inline constexpr std::string_view kIconType = "DATA";
inline constexpr std::string_view kIconPng = "ICON";
inline constexpr std::string_view kIconSvg = "ICON-SVG";
// A larger icon entry, or a picture wider or taller, is not used.
inline constexpr uint64_t kMaxIconBytes = uint64_t(1) << 20;
inline constexpr int kMaxIconSide = 1024;

}  // namespace vlx
