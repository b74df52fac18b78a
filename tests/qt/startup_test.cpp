// What a privileged start of the desktop program clears from its environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/desktop/StartUp.h"

namespace {

// Cleared: every name with the QT_ prefix (even the bare `QT_`), the QML import paths, and the GTK
// and GIO module, path and prefix variables. Kept: the display and authority variables, HOME,
// LANG, names that only contain QT_ after the start or lack the underscore, GTK_THEME, and an
// entry without '='.
TEST(PrivilegedStart, ClearsWhatNamesCodeAndKeepsTheDisplay) {
  struct Case {
    const char* entry;
    bool cleared;
  };
  const Case cases[] = {
      {"QT_PLUGIN_PATH=/home/u/p", true},
      {"QT_QPA_PLATFORM_PLUGIN_PATH=/home/u/p", true},
      {"QT_QPA_PLATFORM=evil", true},
      {"QT_QPA_PLATFORMTHEME=evil", true},
      {"QT_STYLE_OVERRIDE=evil", true},
      {"QT_IM_MODULE=evil", true},
      {"QT_=", true},
      {"QML2_IMPORT_PATH=/home/u/q", true},
      {"QML_IMPORT_PATH=/home/u/q", true},
      {"GTK_MODULES=evil", true},
      {"GTK3_MODULES=evil", true},
      {"GTK_PATH=/home/u/g", true},
      {"GTK_EXE_PREFIX=/home/u", true},
      {"GTK_DATA_PREFIX=/home/u", true},
      {"GTK_IM_MODULE_FILE=/home/u/im", true},
      {"GIO_EXTRA_MODULES=/home/u/m", true},
      {"GIO_MODULE_DIR=/home/u/m", true},
      {"DISPLAY=:0", false},
      {"WAYLAND_DISPLAY=wayland-0", false},
      {"XAUTHORITY=/home/u/.Xauthority", false},
      {"HOME=/root", false},
      {"LANG=de_DE.UTF-8", false},
      {"QTDIR=/opt/qt", false},  // not QT_: Qt reads no such variable
      {"MY_QT_PLUGIN_PATH=x", false},
      {"GTK_THEME=Adwaita", false},  // a theme name is data, not code
      {"NOEQUALS", false},
  };
  std::vector<std::string> env;
  for (const Case& c : cases) env.emplace_back(c.entry);
  // The result holds variable names only, without the values.
  const std::vector<std::string> names = desktop::VariablesToClear(env);
  for (const Case& c : cases) {
    const std::string entry = c.entry;
    // For `NOEQUALS`, find gives npos and substr returns the whole entry, so the name is the entry
    // itself.
    const std::string name = entry.substr(0, entry.find('='));
    const bool cleared = std::find(names.begin(), names.end(), name) != names.end();
    // On a mismatch the whole entry is printed, so the failing case is clear.
    EXPECT_EQ(cleared, c.cleared) << entry;
  }
}

}  // namespace
