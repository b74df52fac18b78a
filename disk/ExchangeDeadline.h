// An exchange with a deadline: how a device backend keeps a drive that never
// answers from holding its caller, while the core, the reader and the
// window's one thread still see one synchronous call per exchange.
//
// The operating system's call (SG_IO on Linux, DeviceIoControl on Windows)
// can sleep in the kernel without limit: a SCSI host that never accepts the
// command keeps it queued, and the command's own timeout only starts once
// the device has taken it. So the backend never makes that call on the
// caller's thread. It starts the call somewhere it can abandon, waits for the
// answer up to kExchangeBoundMs, and then:
//   - answered in time: the exchange succeeds or fails on the answer;
//   - not answered: the exchange fails, and the backend hands the abandoned
//     call to StuckCalls under the drive's name with a ticket of its own.
//     While a drive has a ticket outstanding, its exchanges fail at once,
//     without starting anything: a drive that did not take the last command
//     will not take the next one, and every new attempt would cost the bound.
//   - at each later exchange, open or close the backend asks, without
//     waiting, whether each outstanding call has come back; for each that
//     has it cleans up what it started and calls Returned(ticket). When the
//     drive's last ticket is gone it is asked again as usual.
//
// Where the call lives decides whether the program can still end while it
// is stuck. On Linux a thread sleeping uninterruptibly in the kernel keeps
// the whole process from being reaped, so the Linux backend makes the calls
// of one read (one handle, open to close) in a child process of that read,
// which takes each command and sends back its answer over a socket and ends
// when the handle is closed. The child keeps no descriptor of the program
// but the drive's and that socket, so a stuck call holds no pipe, socket or
// window of it. The program can end while an abandoned child is still in the
// kernel, and the child is reaped by whoever inherits it. The backend also
// bounds the read as a whole, so that a drive slow on every command does not
// hold the caller for the sum of the per-exchange bounds.
//
// On Windows a thread blocked in a synchronous DeviceIoControl does not keep
// the process from ending, so the Windows backend makes each call on a
// worker thread that opens the drive for itself with the arguments of the
// caller's open (a handle opened without FILE_FLAG_OVERLAPPED takes one
// request at a time) and owns copies of the buffers. It waits for the worker
// up to the bound, or up to the read's bound if that comes first (the read
// runs from the open of one handle to its close), then cancels the worker's
// request (CancelSynchronousIo) and waits briefly once more: a worker that
// came back cancelled fails the exchange with the cancellation's error (one
// answered in the meantime stands); one that did not come back is recorded
// here, its thread handle being the ticket's, and is asked with a zero wait
// later. A read that has run past its bound sends nothing more. Neither
// the backend's destruction nor the program's end waits for a stuck worker.
#ifndef KELVANE_DISK_EXCHANGEDEADLINE_H_
#define KELVANE_DISK_EXCHANGEDEADLINE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace disk {

// The wall-clock bound of one exchange. IDENTIFY and the SMART reads are
// answered from the drive's memory in milliseconds; the slow case is a disk
// in standby, which spins up before it answers: desktop disks take about 5
// to 8 s, slow ones a little more. 10 s lets those answer while holding the
// window no longer than a person waits for a program that looks frozen. A
// disk slower than that gives one empty read; its call still completes in
// the kernel, after which the next refresh asks it again.
inline constexpr unsigned kExchangeBoundMs = 10'000;

// The abandoned calls of a backend, by drive. Not thread-safe: the backend
// guards it with its own lock.
class StuckCalls {
 public:
  // The call `ticket` on `drive` was abandoned at its deadline.
  void Abandon(const std::string& drive, std::int64_t ticket);
  // The call `ticket` has come back and what was started for it is cleaned
  // up. Unknown tickets are ignored.
  void Returned(std::int64_t ticket);

  // True while a call abandoned on `drive` has not come back.
  bool IsStuck(const std::string& drive) const;
  // The outstanding tickets, for the backend to poll.
  std::vector<std::int64_t> Tickets() const;
  std::size_t Count() const { return drive_of_.size(); }

 private:
  std::map<std::int64_t, std::string> drive_of_;  // ticket -> drive
};

}  // namespace disk

#endif  // KELVANE_DISK_EXCHANGEDEADLINE_H_
