/*
 * Supplies the rows of the key help as one table, built on the first call and shared by reference.
 * KeysWindow shows them in this order. The rows are text only: a shortcut changed in TForm1 must
 * be changed here as well.
 */
#include "mainwin/KeyList.h"

namespace vlx {

const std::vector<KeyListEntry>& ReaderKeys() {
  static const std::vector<KeyListEntry> keys = {
      {"F1", "этот список клавиш"},
      {"Tab, Shift+Tab", "следующая или предыдущая кнопка, страница"},
      {"Enter, пробел", "нажать кнопку или ссылку"},
      {"Menu, Shift+F10", "меню страницы: закладка, заметки, масштаб"},
      {"Ctrl+плюс, Ctrl+минус", "крупнее, мельче"},
      {"Ctrl+N", "заметки"},
      {"Ctrl+W", "скрыть или развернуть все панели"},
      {"F11", "окно или весь экран"},
      {"Ctrl+Tab", "из текста заметок к их кнопкам"},
      {"стрелки, Page Up, Page Down, Home, End", "место в приветствии"},
      {"Esc", "закрыть окно (заметки сохраняются)"},
  };
  return keys;
}

}  // namespace vlx
