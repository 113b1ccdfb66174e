/*
 * Checks the menu model against a hand-written table of rows, then the label tables, the GTK
 * accelerators and the set_menu_language command. expectMenu walks a built menu and kExpected in
 * step, so a missing, extra or moved item shows up as well as a wrong text. The command tests look
 * the handler up through findCommand and run it on a fake host, once with an app that records the
 * language and once with one that fails.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"

namespace iw {
namespace {

using Kind = MenuItem::Kind;

// One row per item: submenu index, kind, id (custom) or standard item,
// accelerator, English label, Russian label. "-" marks a separator.
struct Row {
  int submenu;
  // Separator rows are told by X here; their texts are empty and their standard value is filler.
  Kind kind;
  const char* id;
  // Compared only when the item is a standard one, so About in a custom row means nothing.
  StandardItem standard;
  const char* accelerator;
  const char* en;
  const char* ru;
};

constexpr auto C = Kind::Custom;
constexpr auto S = Kind::Standard;
constexpr auto X = Kind::Separator;
using enum StandardItem;

// In display order, submenu after submenu: 18 custom items, 10 standard items and 9 separators, 37
// rows in all. A change in buildMenu needs the same change at the same place here.
const Row kExpected[] = {
    {0, S, "", About, "", "About Inkwarden", "О приложении Inkwarden"},
    {0, X, "", About, "", "", ""},
    {0, C, "settings", About, "CmdOrCtrl+,", "Settings…", "Настройки…"},
    {0, X, "", About, "", "", ""},
    {0, S, "", Hide, "", "Hide Inkwarden", "Скрыть Inkwarden"},
    {0, S, "", HideOthers, "", "Hide Others", "Скрыть остальные"},
    {0, S, "", ShowAll, "", "Show All", "Показать все"},
    {0, X, "", About, "", "", ""},
    {0, C, "quit", About, "CmdOrCtrl+Q", "Quit Inkwarden", "Завершить Inkwarden"},
    {1, C, "new-note", About, "CmdOrCtrl+N", "New Note", "Новая заметка"},
    {1, C, "new-notebook", About, "CmdOrCtrl+Shift+N", "New Notebook", "Новый блокнот"},
    {1, X, "", About, "", "", ""},
    {1, C, "attach", About, "CmdOrCtrl+Shift+A", "Attach File…", "Прикрепить файл…"},
    {1, C, "sync", About, "CmdOrCtrl+R", "Sync Now", "Синхронизировать"},
    {1, X, "", About, "", "", ""},
    {1, C, "note-history", About, "", "Note Version History…", "История версий заметки…"},
    {1, C, "import", About, "", "Import Notes…", "Импортировать заметки…"},
    {1, C, "export-all", About, "", "Export All Notes…", "Экспортировать все заметки…"},
    {1, X, "", About, "", "", ""},
    {1, C, "lock-now", About, "CmdOrCtrl+L", "Lock Now", "Заблокировать сейчас"},
    {1, C, "close-window", About, "CmdOrCtrl+W", "Close Window", "Закрыть окно"},
    {2, C, "undo", About, "CmdOrCtrl+Z", "Undo", "Отменить"},
    {2, C, "redo", About, "CmdOrCtrl+Shift+Z", "Redo", "Повторить"},
    {2, X, "", About, "", "", ""},
    {2, S, "", Cut, "", "Cut", "Вырезать"},
    {2, S, "", Copy, "", "Copy", "Копировать"},
    {2, S, "", Paste, "", "Paste", "Вставить"},
    {2, S, "", SelectAll, "", "Select All", "Выбрать все"},
    {2, X, "", About, "", "", ""},
    {2, C, "find", About, "CmdOrCtrl+F", "Find…", "Найти…"},
    {3, C, "toggle-preview", About, "CmdOrCtrl+Shift+P", "Toggle Editor / Preview", "Редактор / просмотр"},
    {4, S, "", Minimize, "", "Minimize", "Свернуть"},
    {4, S, "", Zoom, "", "Zoom", "Увеличить"},
    {5, C, "help-site", About, "", "Inkwarden Website", "Сайт Inkwarden"},
    {5, C, "help-privacy", About, "", "Privacy Policy", "Политика конфиденциальности"},
    {5, X, "", About, "", "", ""},
    {5, C, "help-support", About, "", "Contact Support", "Написать в поддержку"},
};

const char* const kTitlesEn[] = {"Inkwarden", "File", "Edit", "View", "Window", "Help"};
const char* const kTitlesRu[] = {"Inkwarden", "Файл", "Правка", "Вид", "Окно", "Справка"};

void expectMenu(const MenuModel& menu, bool russian) {
  // Fatal, because the loop below uses the submenu number as an index into the six titles.
  ASSERT_EQ(menu.submenus.size(), 6u);
  // Runs on across submenus and is not reset for each one.
  std::size_t row = 0;
  for (std::size_t s = 0; s < menu.submenus.size(); ++s) {
    const Submenu& sub = menu.submenus[s];
    EXPECT_EQ(sub.title, russian ? kTitlesRu[s] : kTitlesEn[s]);
    for (const MenuItem& item : sub.items) {
      // Stops at a surplus item before it reads past the table; the count after the loops catches
      // the opposite case, items that are missing.
      ASSERT_LT(row, std::size(kExpected));
      const Row& want = kExpected[row++];
      // row has already moved on, hence the minus one.
      SCOPED_TRACE(::testing::Message() << "row " << row - 1 << " " << want.en);
      // Without this an item could slip from the end of one submenu to the start of the next and
      // still match its row.
      EXPECT_EQ(want.submenu, static_cast<int>(s));
      EXPECT_EQ(item.kind, want.kind);
      EXPECT_EQ(item.id, want.id);
      EXPECT_EQ(item.accelerator, want.accelerator);
      EXPECT_EQ(item.label, russian ? want.ru : want.en);
      if (item.kind == S) {
        EXPECT_EQ(item.standard, want.standard);
      }
    }
  }
  EXPECT_EQ(row, std::size(kExpected));
}

TEST(Menu, EnglishMenuHasEveryItemIdAcceleratorAndLabel) { expectMenu(buildMenu("en"), false); }
TEST(Menu, RussianMenuHasEveryItemIdAcceleratorAndLabel) { expectMenu(buildMenu("ru"), true); }

TEST(Menu, OnlyExactlyRuSelectsRussian) {
  // Covers other languages, a different case, an empty string, a region suffix and a leading
  // space, none of which may be trimmed or folded into "ru".
  for (const char* lang : {"en", "de", "uk", "RU", "", "ru-RU", " ru"}) {
    SCOPED_TRACE(lang);
    expectMenu(buildMenu(lang), false);
  }
  EXPECT_EQ(buildMenu("ru").submenus[1].title, "Файл");
  EXPECT_EQ(buildMenu("de").submenus[1].title, "File");
}

TEST(Menu, LabelTablesHave33EntriesAndEllipsisIsOneCharacter) {
  EXPECT_EQ(menuLabels("en").size(), 33u);
  EXPECT_EQ(menuLabels("ru").size(), 33u);
  // The escape pins the single ellipsis character; three full stops would fail here.
  EXPECT_EQ(menuLabels("en")[1], "Settings\u2026");
  EXPECT_EQ(menuLabels("ru")[27], "Найти\u2026");
  EXPECT_EQ(menuLabels("en")[5], "Quit Inkwarden");
  EXPECT_EQ(menuLabels("ru")[5], "Завершить Inkwarden");
  // size() is 33 however many entries are written out, so only this loop notices a table that was
  // filled up with empty views.
  for (const auto* table : {&menuLabels("en"), &menuLabels("ru")})
    for (auto label : *table) EXPECT_FALSE(label.empty());
}

TEST(Menu, EveryLabelOfTheTablesIsUsedOnce) {
  for (const char* lang : {"en", "ru"}) {
    // A multiset, since a plain set would hide a label used twice.
    std::multiset<std::string> used;
    for (const auto& sub : buildMenu(lang).submenus) {
      used.insert(sub.title);
      for (const auto& item : sub.items)
        if (item.kind != X) used.insert(item.label);
    }
    // The 33 labels are 5 submenu titles and 28 item captions. The title "Inkwarden" is collected
    // too but is in neither table, so it is not asked about. Two equal captions within one table
    // would also fail, with a count of 2.
    for (auto label : menuLabels(lang)) EXPECT_EQ(used.count(std::string(label)), 1u) << lang << ": " << label;
  }
}

TEST(Menu, RebuildingKeepsIdsAndAccelerators) {
  // Leaves out titles and labels, the only parts that may differ between languages.
  auto shape = [](const MenuModel& m) {
    std::vector<std::tuple<std::size_t, Kind, std::string, std::string, StandardItem>> out;
    for (std::size_t s = 0; s < m.submenus.size(); ++s)
      for (const auto& i : m.submenus[s].items) out.emplace_back(s, i.kind, i.id, i.accelerator, i.standard);
    return out;
  };
  const auto en = shape(buildMenu("en"));
  EXPECT_EQ(shape(buildMenu("ru")), en);
  EXPECT_EQ(shape(buildMenu("en")), en);
}

TEST(Menu, CustomIdsAreUniqueAndStandardItemsHaveNone) {
  std::set<std::string> ids;
  for (const auto& sub : buildMenu("en").submenus)
    for (const auto& item : sub.items) {
      if (item.kind == C) {
        // insert reports false in second when the id was there before.
        EXPECT_TRUE(ids.insert(item.id).second) << item.id;
      } else {
        EXPECT_TRUE(item.id.empty() && item.accelerator.empty());
      }
    }
  // Guards against an item that silently changed its kind; adding a custom item means raising this
  // number.
  EXPECT_EQ(ids.size(), 18u);
}

TEST(Menu, AcceleratorsInGtkNotation) {
  EXPECT_EQ(gtkAccelerator("CmdOrCtrl+Q"), "<Primary>q");
  EXPECT_EQ(gtkAccelerator("CmdOrCtrl+,"), "<Primary>comma");
  EXPECT_EQ(gtkAccelerator("CmdOrCtrl+Shift+N"), "<Primary><Shift>n");
  EXPECT_EQ(gtkAccelerator("CmdOrCtrl+Shift+Z"), "<Primary><Shift>z");
  EXPECT_EQ(gtkAccelerator(""), "");
  EXPECT_EQ(gtkAccelerator("Hyper+Q"), "");
  // A modifier without a key, and below it a key longer than one character, give an empty result
  // and not a partial one.
  EXPECT_EQ(gtkAccelerator("CmdOrCtrl+"), "");
  EXPECT_EQ(gtkAccelerator("CmdOrCtrl+F12"), "");
  // Every accelerator the menu really uses must convert, so a new one with an unsupported key or
  // modifier fails here.
  for (const auto& sub : buildMenu("en").submenus)
    for (const auto& item : sub.items)
      if (!item.accelerator.empty()) {
        EXPECT_FALSE(gtkAccelerator(item.accelerator).empty()) << item.accelerator;
      }
}

struct SetMenuLanguage : ::testing::Test, testing::FakeHost<> {};

TEST_F(SetMenuLanguage, HandsTheLanguageToThePlatformAndAnswersNull) {
  const CommandSpec* command = findCommand("set_menu_language");
  ASSERT_NE(command, nullptr);
  const nlohmann::json named = {{"lang", "ru"}};
  auto result = command->handler(host, CommandArgs{named, {}, {}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(app.menuLanguages(), std::vector<std::string>{"ru"});
  // The handler reports through its answer alone and emits no event to the page.
  EXPECT_TRUE(events.events().empty());
}

// Replaces the one call under test and inherits the rest from the recording app.
class FailingMenuApp : public testing::RecordingApp {
 public:
  Result<void> setMenuLanguage(std::string_view) override { return fail("menu: the toolkit said no"); }
};

TEST_F(SetMenuLanguage, FailsWithThePlatformsText) {
  FailingMenuApp failing;
  // Shares the fixture's parts except the app, so the failure can only come from there.
  HostContext other{state, secrets, events, failing, dialogs, {}, links};
  const nlohmann::json named = {{"lang", "en"}};
  auto result = findCommand("set_menu_language")->handler(other, CommandArgs{named, {}, {}});
  ASSERT_FALSE(result.ok());
  // The whole text is compared: the handler must not add a prefix or wording of its own.
  EXPECT_EQ(result.error(), "menu: the toolkit said no");
}

}  // namespace
}  // namespace iw
