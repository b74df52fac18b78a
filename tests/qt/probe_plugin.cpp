// A Qt platform plugin that only tells who loaded it: when the library is
// loaded it appends "uid=U euid=E secure=S" (its loader's user ids and the
// kernel's AT_SECURE mark) to the file of its own name with ".loaded" added.
// It makes no platform: a program that picks it stops when Qt finds no
// integration in it, after the record is written.
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <QObject>
#include <QtPlugin>
#include <cstdio>
#include <string>

class KelvaneProbePlugin : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                        "probe_plugin.json")
};

namespace {

__attribute__((constructor)) void RecordLoader() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&RecordLoader), &self) == 0 || self.dli_fname == nullptr)
    return;
  const std::string record = std::string(self.dli_fname) + ".loaded";
  if (FILE* f = std::fopen(record.c_str(), "a")) {
    std::fprintf(f, "uid=%u euid=%u secure=%lu\n", static_cast<unsigned>(getuid()),
                 static_cast<unsigned>(geteuid()), getauxval(AT_SECURE));
    std::fclose(f);
  }
}

}  // namespace

#include "probe_plugin.moc"
