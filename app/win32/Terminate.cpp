// What std::terminate does in the Windows program: it aborts, and no more.
// The runtime's own terminate handler writes the type of the escaped
// exception, demangled, to a standard error that a GUI program does not
// have; with it comes the demangler, a tenth of the exe. This definition of
// the handler takes the place of the runtime's, so the linker leaves that one
// (and the demangler) in libstdc++. Errors that reach the message loop go to
// the error report before they could get here.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
