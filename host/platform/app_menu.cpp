/*
 * Publishes the menu commands as actions on the GtkApplication and rebuilds the menu bar from the
 * model that buildMenu returns. The constructor registers a single string-targeted action for the
 * custom items and one plain action per row of kStandardActions; install then only creates entries
 * that refer to those actions by name. Choosing a custom entry passes its id to the custom
 * handler, while a standard entry goes through activateStandard to the window or web view. The
 * callbacks hold raw pointers into the AppMenu, so its destructor takes the actions off the
 * application again.
 */
#include "platform/app_menu.h"

#include "app/menu.h"
#include "platform/gobject_ptr.h"

namespace iw {
namespace {

// Actions of the standard items. They act on the window or the web view and
// send nothing to the page. Hide Others and Show All have no counterpart on a
// Linux desktop and are left out of the menu.
struct StandardAction {
  StandardItem item;
  const char* name;
};
constexpr StandardAction kStandardActions[] = {
    {StandardItem::About, "std-about"},       {StandardItem::Hide, "std-hide"},
    {StandardItem::Cut, "std-cut"},           {StandardItem::Copy, "std-copy"},
    {StandardItem::Paste, "std-paste"},       {StandardItem::SelectAll, "std-select-all"},
    {StandardItem::Minimize, "std-minimize"}, {StandardItem::Zoom, "std-zoom"},
};

// Returns nullptr for an item that has no row in the table, which install takes as the signal to
// leave the entry out.
const char* standardActionName(StandardItem item) {
  for (const auto& a : kStandardActions)
    if (a.item == item) return a.name;
  return nullptr;
}

constexpr const char* kMenuAction = "menu";

void editingCommand(const AppMenu::Handlers& h, const char* command) {
  // Both an unset handler and one that returns nullptr end here quietly, so an editing item chosen
  // while no web view exists does nothing.
  if (WebKitWebView* view = h.webView ? h.webView() : nullptr) webkit_web_view_execute_editing_command(view, command);
}

// The window is asked for at each activation and not stored, because it may come and go while the
// actions stay registered. About works without one; the other window items do nothing then.
void activateStandard(const AppMenu::Handlers& h, StandardItem item) {
  GtkWindow* window = h.window ? h.window() : nullptr;
  switch (item) {
    case StandardItem::About:
      // The toolkit's standard about box, with no extra information.
      gtk_show_about_dialog(window, "program-name", "Inkwarden", nullptr);
      return;
    case StandardItem::Hide:
      if (window) gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
      return;
    case StandardItem::Cut: return editingCommand(h, WEBKIT_EDITING_COMMAND_CUT);
    case StandardItem::Copy: return editingCommand(h, WEBKIT_EDITING_COMMAND_COPY);
    case StandardItem::Paste: return editingCommand(h, WEBKIT_EDITING_COMMAND_PASTE);
    case StandardItem::SelectAll: return editingCommand(h, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardItem::Minimize:
      if (window) gtk_window_minimize(window);
      return;
    case StandardItem::Zoom:
      if (!window) return;
      // Zoom is a toggle decided by the window's present state: a maximized window is restored,
      // any other is maximized.
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      return;
    case StandardItem::HideOthers:
    case StandardItem::ShowAll: return;
  }
}

// User data of one standard action's callback. The handlers are borrowed from the AppMenu's own
// member, which keeps its address because AppMenu can be neither copied nor moved.
struct StandardTarget {
  const AppMenu::Handlers* handlers;
  StandardItem item;
};

}  // namespace

// In GAction's detailed form the text after "::" is the string target. It must name the same
// action and target that install gives the entry, or the accelerator would not reach the item.
std::string AppMenu::detailedAction(std::string_view id) { return "app." + std::string(kMenuAction) + "::" + std::string(id); }

AppMenu::AppMenu(GtkApplication* app, Handlers handlers) : app_(app), handlers_(std::move(handlers)) {
  // The one menu handler: every custom item is this action with its id.
  auto menu = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(kMenuAction, G_VARIANT_TYPE_STRING));
  g_signal_connect(menu.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer self) {
                     auto* m = static_cast<AppMenu*>(self);
                     // The action is declared with a string parameter, so the variant can be read
                     // as a string directly. The handler receives its own std::string built from
                     // it.
                     if (id && m->handlers_.custom) m->handlers_.custom(g_variant_get_string(id, nullptr));
                   }),
                   this);
  // The action map takes its own reference, so the local pointer may drop its one at the end of
  // the scope.
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(menu.get()));

  for (const auto& standard : kStandardActions) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(standard.name, nullptr));
    // Each connection owns a heap-allocated StandardTarget. The destroy callback frees it together
    // with the closure, so it lives exactly as long as the handler that reads it.
    g_signal_connect_data(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                            auto* target = static_cast<StandardTarget*>(data);
                            activateStandard(*target->handlers, target->item);
                          }),
                          new StandardTarget{&handlers_, standard.item},
                          [](gpointer data, GClosure*) { delete static_cast<StandardTarget*>(data); },
                          GConnectFlags{});
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action.get()));
  }
}

AppMenu::~AppMenu() {
  // The actions outlive us in the application; they must not call back.
  g_action_map_remove_action(G_ACTION_MAP(app_), kMenuAction);
  for (const auto& standard : kStandardActions) g_action_map_remove_action(G_ACTION_MAP(app_), standard.name);
}

Result<void> AppMenu::install(std::string_view lang) {
  // GTK accepts a menu bar only on a registered application, so an early call is turned into an
  // error before anything is built.
  if (!app_ || !g_application_get_is_registered(G_APPLICATION(app_)))
    return fail("menu: the application is not running");
  const MenuModel model = buildMenu(lang);
  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const Submenu& sub : model.submenus) {
    auto submenu = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Separators split the items into sections, GMenu's way of drawing them.
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Ends the current section and starts an empty one. Empty sections are dropped, so leading,
    // doubled or trailing separators leave no blank group: A, separator, separator, B gives two
    // sections. A fresh GMenu is needed because the submenu still refers to the one just appended.
    auto closeSection = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const MenuItem& item : sub.items) {
      switch (item.kind) {
        case MenuItem::Kind::Separator: closeSection(); break;
        case MenuItem::Kind::Custom: {
          auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(item.label.c_str(), nullptr));
          // Action name and target are passed separately here, so the id is not parsed out of a
          // detailed name. The new variant is floating and the menu item takes it over.
          g_menu_item_set_action_and_target_value(entry.get(), ("app." + std::string(kMenuAction)).c_str(),
                                                  g_variant_new_string(item.id.c_str()));
          g_menu_append_item(section.get(), entry.get());
          const std::string accel = gtkAccelerator(item.accelerator);
          // GTK expects a null-terminated list. Passing the empty list clears the accelerator that
          // an earlier install may have set for this id. accels points into accel, which therefore
          // has to stay alive until the call returns.
          const char* accels[] = {accel.c_str(), nullptr};
          const char* noAccels[] = {nullptr};
          gtk_application_set_accels_for_action(app_, detailedAction(item.id).c_str(),
                                                accel.empty() ? noAccels : accels);
          break;
        }
        case MenuItem::Kind::Standard: {
          const char* name = standardActionName(item.standard);
          if (!name) break;  // Hide Others, Show All: nothing to do on this desktop
          g_menu_append(section.get(), item.label.c_str(), ("app." + std::string(name)).c_str());
          break;
        }
      }
    }
    // No separator follows the last group, so it has to be closed by hand or its items would be
    // missing.
    closeSection();
    g_menu_append_submenu(bar.get(), sub.title.c_str(), G_MENU_MODEL(submenu.get()));
  }
  gtk_application_set_menubar(app_, G_MENU_MODEL(bar.get()));
  return success();
}

}  // namespace iw
