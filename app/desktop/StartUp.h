// What the desktop program settles before Qt starts: whether it runs with
// raised rights, in which case it takes nothing from the user who started it
// that could make it load code (no command-line options, no QT_* variables,
// no module paths of the libraries Qt may load, no session bus the user
// names or that would be started for it), and whether there is a display to
// open the window on.
#ifndef KELVANE_APP_DESKTOP_STARTUP_H_
#define KELVANE_APP_DESKTOP_STARTUP_H_

#include <string>
#include <vector>

namespace desktop {

enum class Rights {
  Ordinary,  // the rights of the user who started it
  Root,      // the real or effective user is root (pkexec, sudo, a root shell)
  Raised,    // secure execution: setuid, setgid or file capabilities (AT_SECURE)
};

// The rights this process runs with, from its user ids and the kernel's
// AT_SECURE mark.
Rights CurrentRights();

// The names of the variables of environment `env` ("NAME=value" entries) that
// a privileged start clears: every QT_* and QML*_* variable (plugin paths,
// the platform and its plugins, styles, input methods, debugging hooks), and
// the module paths of GTK and GIO, which Qt's GTK theme would load.
std::vector<std::string> VariablesToClear(const std::vector<std::string>& env);

// Clears those variables of this process's environment and points the
// session bus at an address that cannot be reached, so that the D-Bus
// library neither connects where the user says nor launches a bus daemon
// (its autolaunch runs dbus-launch when no address is set).
void ClearUserEnvironment();

// Whether `argv` names a Qt platform (-platform NAME) or the environment
// names one (QT_QPA_PLATFORM) or a display (DISPLAY, WAYLAND_DISPLAY).
bool DisplayNamed(int argc, char** argv);

// Until the returned guard ends, a fatal message of Qt (the platform plugin
// could not be initialised: no display could be reached) prints `what_to_say`
// with Qt's own reason and ends the program with exit status 1 instead of
// Qt's abort.
class FatalStartGuard {
 public:
  explicit FatalStartGuard(const char* what_to_say);
  ~FatalStartGuard();
  FatalStartGuard(const FatalStartGuard&) = delete;
  FatalStartGuard& operator=(const FatalStartGuard&) = delete;
};

}  // namespace desktop

#endif  // KELVANE_APP_DESKTOP_STARTUP_H_
