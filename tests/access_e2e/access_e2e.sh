#!/usr/bin/env bash
# The sample book as a screen reader meets it: a private session bus with
# the desktop's accessibility bus (at-spi-bus-launcher and its registry) on
# which a screen reader is said to run (org.a11y.Status ScreenReaderEnabled,
# as Orca sets it), and the tree read through the AT-SPI registry: the start
# page's text, every control named, the labels that act as links and
# buttons pressed through their action, every companion window. Run inside
# scripts/with-xvfb.
set -euo pipefail
book=$1
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3  # pyatspi is the system's
work=$(mktemp -d /tmp/vlx-access-e2e-XXXXXX)
chmod 700 "$work"
cleanup() {
  [ -n "${book_pid:-}" ] && kill "$book_pid" 2>/dev/null && wait "$book_pid" 2>/dev/null
  [ -n "${launcher:-}" ] && kill "$launcher" 2>/dev/null
  [ -s "$work/bus.pid" ] && kill "$(cat "$work/bus.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  [ -f "$work/press.log" ] && cat "$work/press.log" >&2
  [ -f "$work/window.txt" ] && grep -v "^ *\(section\|label\|link\|separator\|list\|paragraph\|image\)" "$work/window.txt" | head -60 >&2
  [ -f "$work/book.log" ] && grep -v "^  \*\|^$" "$work/book.log" | tail -20 >&2
  exit 1
}

dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus.address")
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
launcher=$!
status() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties."$1" org.a11y.Status ScreenReaderEnabled ${2:+"$2"}
}
for _ in $(seq 100); do status Get >/dev/null 2>&1 && break; sleep 0.1; done
status Set '<true>' >/dev/null || fail "the accessibility bus did not start"
status Get | grep -q true || fail "ScreenReaderEnabled is not set"

mkdir -p "$work/config/Vellumex"
printf '[Name]\nValue=Тестер\n' >"$work/config/Vellumex/Vellumex.conf"
start_book() {
  HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
    XDG_RUNTIME_DIR=$work QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "$book" >"$work/book.log" 2>&1 &
  book_pid=$!
}
start_book
app=$(basename "$book")
title="Путеводитель по книге для Тестер"

tree() { timeout 60 "$py" "$here/tree.py" "$app" >"$1" 2>&1 || true; }
# Waits up to 60 s for the tree to hold the text; the tree is left in $2.
wait_tree() {
  for _ in $(seq 120); do
    tree "$2"
    grep -qF -- "$1" "$2" && return 0
    sleep 0.5
  done
  return 1
}
expect() {
  local file=$1 what=$2
  shift 2
  for line in "$@"; do grep -qF -- "$line" "$file" || fail "$what: no \"$line\" in the tree ($(cp "$file" /tmp/ 2>/dev/null; echo "/tmp/$(basename "$file")"))"; done
}
# Presses a control of a window through its action; a press that opens a
# modal window answers only once it closes, so it is left running.
press() { timeout 120 "$py" "$here/tree.py" "$app" press "$@" >>"$work/press.log" 2>&1 & }

# The main window and the start page.
wait_tree "heading|Глава 1. Добро пожаловать|" "$work/main.txt" ||
  fail "the start page's heading is not in the tree (the page's document is empty)"
expect "$work/main.txt" "the main window" \
  "  frame|$title|" \
  "push button|Свернуть|" "push button|Закрыть|Выйти из Vellumex|" \
  "push button|Информация об авторе|" "push button|Мультимедийное приложение|" "push button|Заметки|" \
  "push button|Документ Word|" "push button|Таблица Excel|" "push button|Документ PDF|" \
  "push button|Тестер, откройте сайт книги|Тестер, откройте сайт книги|" \
  "push button|скрыть панель|" "label|Ваше имя:|" "push button|Тестер||Press,SetFocus|" \
  "link|Перейти на сайт издательства||Press,SetFocus|" "link|На сайт Vellumex|На сайт Vellumex|Press,SetFocus|"
expect "$work/main.txt" "the start page" \
  "heading|Глава 1. Добро пожаловать|" "paragraph|" \
  "|Здравствуйте, Тестер! Вы открыли книгу, которая рассказывает о самой себе." \
  "link|Как листать страницы|" "link|Дальше »|" "image|Путеводитель|" "image|Оглавление|"
! grep -F -e "<p" -e "push button||" "$work/main.txt" || fail "a control without a name or with markup in the tree"

# Each companion window, opened by its control's action: its own name and
# every control of it named; closed by its close button.
check_window() {
  local opener_window=$1 opener=$2 opener_role=$3 window=$4
  shift 4
  press "$opener_window" "$opener" "$opener_role"
  wait_tree "  dialog|$window|" "$work/window.txt" || fail "pressing \"$opener\" showed no window \"$window\""
  expect "$work/window.txt" "$window" "$@"
  ! grep -F "push button||" "$work/window.txt" || fail "$window: a button without a name"
  press "$window" "Закрыть" "push button"
  for _ in $(seq 60); do
    tree "$work/window.txt"
    grep -qF "  dialog|$window|" "$work/window.txt" || return 0
    sleep 0.5
  done
  fail "$window did not close by its close button"
}
check_window "$title" "Тестер" "push button" "Имя" \
  "text|Ваше имя:|" "push button|Закрыть|" "push button|сохранить|"
check_window "$title" "Заметки" "push button" "Заметки" \
  "  dialog|Заметки|" "push button|печать|Распечатать заметки|" "push button|скопировать в word|" \
  "push button|Закрыть|Закрыть Заметки|"
check_window "$title" "Информация об авторе" "push button" "Информация об авторе" \
  "link|http://example.org/||Press,SetFocus|" "link|author@example.org||Press,SetFocus|" "push button|Закрыть|"
check_window "$title" "Мультимедийное приложение" "push button" "Мультимедийное приветствие" \
  "push button|Воспроизвести|" "push button|Пауза|" "push button|Стоп|" "push button|Закрыть|" "slider|Позиция|"

kill -0 "$book_pid" 2>/dev/null || fail "the book ended"
kill "$book_pid"
wait "$book_pid" 2>/dev/null || true

# A screen reader started while the book is open reads the page too.
status Set '<false>' >/dev/null
start_book
for _ in $(seq 120); do
  xdotool search --onlyvisible --name "Путеводитель" >/dev/null 2>&1 && break
  sleep 0.5
done
sleep 2
status Set '<true>' >/dev/null
wait_tree "heading|Глава 1. Добро пожаловать|" "$work/late.txt" ||
  fail "a screen reader started later: the start page's heading is not in the tree"
expect "$work/late.txt" "a screen reader started later" "  frame|$title|" "link|Дальше »|" "image|Путеводитель|"
echo "PASSED"
