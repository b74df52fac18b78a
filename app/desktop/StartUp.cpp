#include "app/desktop/StartUp.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace desktop {

Rights CurrentRights() {
  if (getuid() == 0 || geteuid() == 0) return Rights::Root;
  if (getauxval(AT_SECURE) != 0) return Rights::Raised;
  return Rights::Ordinary;
}

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::vector<std::string> VariablesToClear(const std::vector<std::string>& env) {
  // GTK and GIO load the modules these name (Qt's GTK platform theme starts
  // GTK); under secure execution GTK does not notice file capabilities.
  static const char* const kModulePaths[] = {
      "GTK_MODULES",     "GTK3_MODULES",       "GTK_PATH",          "GTK_EXE_PREFIX",
      "GTK_DATA_PREFIX", "GTK_IM_MODULE_FILE", "GIO_EXTRA_MODULES", "GIO_MODULE_DIR",
  };
  std::vector<std::string> names;
  for (const std::string& entry : env) {
    const std::string name = entry.substr(0, entry.find('='));
    bool clear = StartsWith(name, "QT_") || StartsWith(name, "QML_") || StartsWith(name, "QML2_");
    for (const char* path : kModulePaths) clear = clear || name == path;
    if (clear) names.push_back(name);
  }
  return names;
}

void ClearUserEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& name : VariablesToClear(env)) unsetenv(name.c_str());
  // Not a socket, never one: the connection fails at once and nothing is
  // launched. As root the user's own bus would refuse us anyway.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
}

bool DisplayNamed(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return true;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

namespace {

const char* g_what_to_say = nullptr;
QtMessageHandler g_previous = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && g_what_to_say != nullptr) {
    // Qt's own text is about reinstalling; its warnings before it said why.
    std::fprintf(stderr, "%s\n", g_what_to_say);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (g_previous != nullptr) {
    g_previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

FatalStartGuard::FatalStartGuard(const char* what_to_say) {
  g_what_to_say = what_to_say;
  g_previous = qInstallMessageHandler(OnQtMessage);
}

FatalStartGuard::~FatalStartGuard() {
  qInstallMessageHandler(g_previous);
  g_what_to_say = nullptr;
  g_previous = nullptr;
}

}  // namespace desktop
