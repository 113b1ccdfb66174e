#pragma once
// The application menu as data, without any toolkit: six submenus
// of custom items (an id, sent to the page as the event "menu", and maybe an
// accelerator), the system's standard items and separators. The platform
// turns this into its own menu; buildMenu is the whole of what it shows.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace iw {

inline constexpr std::size_t kMenuLabelCount = 33;
using MenuLabels = std::array<std::string_view, kMenuLabelCount>;

// The label table for lang: Russian for exactly "ru", English otherwise.
const MenuLabels& menuLabels(std::string_view lang);

// The system's own items: handled by the platform, they send nothing to the
// page.
enum class StandardItem { About, Hide, HideOthers, ShowAll, Cut, Copy, Paste, SelectAll, Minimize, Zoom };

struct MenuItem {
  enum class Kind { Custom, Standard, Separator };
  Kind kind = Kind::Separator;
  std::string id;           // custom items: the payload of the "menu" event
  std::string accelerator;  // custom items: shell notation ("CmdOrCtrl+Shift+N"), empty for none
  StandardItem standard = StandardItem::About;  // standard items
  std::string label;        // empty for separators
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuModel {
  std::vector<Submenu> submenus;  // Inkwarden, File, Edit, View, Window, Help
};

MenuModel buildMenu(std::string_view lang);

// An accelerator in shell notation as a GTK accelerator string: "CmdOrCtrl"
// is <Primary> (Control here), "Shift" <Shift>, "Alt" <Alt>; the key is a
// lower-case letter or digit, or "," (comma). Empty for an empty or unknown
// accelerator.
std::string gtkAccelerator(std::string_view accelerator);

}  // namespace iw
