/*
 * Builds the application menu as data from one of two label tables, and rewrites accelerators for
 * GTK. buildMenu picks a table once and drives a Builder, which appends each item to the submenu
 * opened last, so the order of the calls is the order on screen. Labels are asked for by table
 * index, while ids and accelerators are written in buildMenu itself and so do not depend on the
 * language. gtkAccelerator works on one string and knows nothing of the model.
 */
#include "app/menu.h"

#include "app/command_handlers.h"

namespace iw {
namespace {

// buildMenu refers to these entries by position, so an insertion in the middle shifts every later
// caption. The array type accepts a shorter list and fills the end with empty views, so a
// forgotten last entry still compiles.
constexpr MenuLabels kEnglish = {
    "About Inkwarden",        // 0
    "Settings…",              // 1
    "Hide Inkwarden",         // 2
    "Hide Others",            // 3
    "Show All",               // 4
    "Quit Inkwarden",         // 5
    "File",                   // 6
    "New Note",               // 7
    "New Notebook",           // 8
    "Attach File…",           // 9
    "Note Version History…",  // 10
    "Export All Notes…",      // 11
    "Import Notes…",          // 12
    "Lock Now",               // 13
    "Help",                   // 14
    "Inkwarden Website",      // 15
    "Privacy Policy",         // 16
    "Contact Support",        // 17
    "Sync Now",               // 18
    "Close Window",           // 19
    "Edit",                   // 20
    "Undo",                   // 21
    "Redo",                   // 22
    "Cut",                    // 23
    "Copy",                   // 24
    "Paste",                  // 25
    "Select All",             // 26
    "Find…",                  // 27
    "View",                   // 28
    "Toggle Editor / Preview",  // 29
    "Window",                 // 30
    "Minimize",               // 31
    "Zoom",                   // 32
};

// Must keep the order of kEnglish, since one index serves both tables: 18 is "Sync Now" there and
// "Синхронизировать" here.
constexpr MenuLabels kRussian = {
    "О приложении Inkwarden",        // 0
    "Настройки…",                    // 1
    "Скрыть Inkwarden",              // 2
    "Скрыть остальные",              // 3
    "Показать все",                  // 4
    "Завершить Inkwarden",           // 5
    "Файл",                          // 6
    "Новая заметка",                 // 7
    "Новый блокнот",                 // 8
    "Прикрепить файл…",              // 9
    "История версий заметки…",       // 10
    "Экспортировать все заметки…",   // 11
    "Импортировать заметки…",        // 12
    "Заблокировать сейчас",          // 13
    "Справка",                       // 14
    "Сайт Inkwarden",                // 15
    "Политика конфиденциальности",   // 16
    "Написать в поддержку",          // 17
    "Синхронизировать",              // 18
    "Закрыть окно",                  // 19
    "Правка",                        // 20
    "Отменить",                      // 21
    "Повторить",                     // 22
    "Вырезать",                      // 23
    "Копировать",                    // 24
    "Вставить",                      // 25
    "Выбрать все",                   // 26
    "Найти…",                        // 27
    "Вид",                           // 28
    "Редактор / просмотр",           // 29
    "Окно",                          // 30
    "Свернуть",                      // 31
    "Увеличить",                     // 32
};

struct Builder {
  // A reference is enough: both tables have static storage.
  const MenuLabels& labels;
  MenuModel model;

  void submenu(std::string title) { model.submenus.push_back(Submenu{std::move(title), {}}); }
  // Needs an open submenu: back() on an empty vector is undefined, so submenu() comes first.
  void add(MenuItem item) { model.submenus.back().items.push_back(std::move(item)); }
  // label is an unchecked index and must stay below kMenuLabelCount. StandardItem::About only
  // fills the field; kind tells that it has no meaning here.
  void custom(std::string id, std::size_t label, std::string accelerator = {}) {
    add(MenuItem{MenuItem::Kind::Custom, std::move(id), std::move(accelerator), StandardItem::About,
                 std::string(labels[label])});
  }
  void standard(StandardItem which, std::size_t label) {
    add(MenuItem{MenuItem::Kind::Standard, {}, {}, which, std::string(labels[label])});
  }
  // A default MenuItem is already a separator with empty texts.
  void separator() { add(MenuItem{}); }
};

}  // namespace

const MenuLabels& menuLabels(std::string_view lang) { return lang == "ru" ? kRussian : kEnglish; }

MenuModel buildMenu(std::string_view lang) {
  Builder b{menuLabels(lang), {}};
  using enum StandardItem;

  b.submenu("Inkwarden");  // the same title in both languages
  b.standard(About, 0);
  b.separator();
  b.custom("settings", 1, "CmdOrCtrl+,");
  b.separator();
  b.standard(Hide, 2);
  b.standard(HideOthers, 3);
  b.standard(ShowAll, 4);
  b.separator();
  // A custom item, not a standard one, so choosing it sends an id to the page, which gets its say
  // before the application ends.
  b.custom("quit", 5, "CmdOrCtrl+Q");

  b.submenu(std::string(b.labels[6]));
  b.custom("new-note", 7, "CmdOrCtrl+N");
  b.custom("new-notebook", 8, "CmdOrCtrl+Shift+N");
  b.separator();
  b.custom("attach", 9, "CmdOrCtrl+Shift+A");
  // Label 18 between 9 and 10 is fine: the numbers name table slots, not places in the menu.
  b.custom("sync", 18, "CmdOrCtrl+R");
  b.separator();
  b.custom("note-history", 10);
  b.custom("import", 12);
  b.custom("export-all", 11);
  b.separator();
  b.custom("lock-now", 13, "CmdOrCtrl+L");
  b.custom("close-window", 19, "CmdOrCtrl+W");

  b.submenu(std::string(b.labels[20]));
  // Undo and redo go to the page as ids, whereas the clipboard items below are left to the
  // platform.
  b.custom("undo", 21, "CmdOrCtrl+Z");
  b.custom("redo", 22, "CmdOrCtrl+Shift+Z");
  b.separator();
  b.standard(Cut, 23);
  b.standard(Copy, 24);
  b.standard(Paste, 25);
  b.standard(SelectAll, 26);
  b.separator();
  b.custom("find", 27, "CmdOrCtrl+F");

  b.submenu(std::string(b.labels[28]));
  b.custom("toggle-preview", 29, "CmdOrCtrl+Shift+P");

  b.submenu(std::string(b.labels[30]));
  b.standard(Minimize, 31);
  b.standard(Zoom, 32);

  b.submenu(std::string(b.labels[14]));
  b.custom("help-site", 15);
  b.custom("help-privacy", 16);
  b.separator();
  b.custom("help-support", 17);

  // model is a member of a local, which return would copy without the explicit move.
  return std::move(b.model);
}

// Peels modifiers off the front and keeps their order. "CmdOrCtrl+Shift+N" gives "<Primary>", then
// "<Shift>", leaving "N", so the result is "<Primary><Shift>n". One unknown part makes the whole
// result empty.
std::string gtkAccelerator(std::string_view accelerator) {
  std::string modifiers;
  for (;;) {
    const auto plus = accelerator.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view part = accelerator.substr(0, plus);
    accelerator.remove_prefix(plus + 1);
    if (part == "CmdOrCtrl" || part == "CommandOrControl") modifiers += "<Primary>";
    else if (part == "Shift") modifiers += "<Shift>";
    else if (part == "Alt") modifiers += "<Alt>";
    else return {};
  }
  // Turns away a missing key ("CmdOrCtrl+" leaves nothing) and named keys such as "F12", which
  // leaves three characters.
  if (accelerator.size() != 1) return {};
  const char c = accelerator[0];
  std::string key;
  // The cast is needed because the arithmetic yields an int.
  if (c >= 'A' && c <= 'Z') key = static_cast<char>(c - 'A' + 'a');
  else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key = c;
  else if (c == ',') key = "comma";
  else return {};
  return modifiers + key;
}

CommandResult setMenuLanguageCommand(HostContext& host, const CommandArgs& args) {
  // The platform's error text becomes the command's own, unchanged.
  if (auto installed = host.app.setMenuLanguage(args.str("lang")); !installed) return fail(installed.error());
  return Answer::null();
}

}  // namespace iw
