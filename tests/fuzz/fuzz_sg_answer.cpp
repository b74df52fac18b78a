// libFuzzer target: the Linux backend's judgement of what an SG_IO call gave
// back (the call's result, the SCSI, host and driver statuses and the sense
// data), and the ATA PASS-THROUGH (16) command block made from a request's
// registers. Input: byte 0 the call's outcome (bit 0: the call failed, bit 1:
// with ETIMEDOUT), byte 1 the SCSI status, bytes 2-3 and 4-5 the host and
// driver statuses (little-endian), bytes 6-12 the request's registers
// (features, sector count, LBA low, mid, high, device, command), then the
// sense data, exactly as many bytes as the kernel says it wrote: the sanitizer
// sees any read past them.
//
// Besides memory errors it checks what must hold for any answer: a page is
// judged valid only when the call returned, the host and the driver report
// nothing wrong, the SCSI status is GOOD and no sense data names an error
// (ABORTED COMMAND above all); a failed call is never valid; the command
// block is always the read-only PIO data-in form with the registers in place.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/linux/SgAta.h"

using namespace disk;
using namespace platform::linux_device;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The sense key as the SCSI standard places it: fixed format (0x70, 0x71)
// in byte 2, descriptor format (0x72, 0x73) in byte 1; -1 without one.
int KeyOf(const std::vector<std::uint8_t>& sense) {
  if (sense.empty()) return -1;
  const int code = sense[0] & 0x7F;
  if ((code == 0x70 || code == 0x71) && sense.size() >= 3) return sense[2] & 0x0F;
  if ((code == 0x72 || code == 0x73) && sense.size() >= 2) return sense[1] & 0x0F;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto byte = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
  SgAnswer a;
  const bool call_failed = byte(0) & 0x01;
  a.ioctl_result = call_failed ? -1 : 0;
  a.ioctl_errno = call_failed ? ((byte(0) & 0x02) ? ETIMEDOUT : EIO) : 0;
  a.status = byte(1);
  a.host_status = static_cast<std::uint16_t>(byte(2) | (byte(3) << 8));
  a.driver_status = static_cast<std::uint16_t>(byte(4) | (byte(5) << 8));
  // At most 255 bytes of sense: the kernel's limit (an unsigned char).
  const std::size_t sense_at = 13;
  std::vector<std::uint8_t> sense;
  if (size > sense_at)
    sense.assign(data + sense_at, data + sense_at + std::min<std::size_t>(size - sense_at, 255));
  // An exact-size heap copy, so that a read past the written sense is seen.
  std::uint8_t* exact = sense.empty() ? nullptr : new std::uint8_t[sense.size()];
  for (std::size_t i = 0; i < sense.size(); ++i) exact[i] = sense[i];
  a.sense = exact;
  a.sense_length = sense.size();

  const int key = SenseKey(a.sense, a.sense_length);
  Check(key == KeyOf(sense));
  const SgVerdict verdict = JudgeSgAnswer(a);
  Check(verdict == SgVerdict::Good || verdict == SgVerdict::Failed ||
        verdict == SgVerdict::NoAnswer);
  if (verdict == SgVerdict::Good) {
    Check(!call_failed);
    Check(a.host_status == 0);                               // DID_OK
    Check(a.driver_status == 0 || a.driver_status == 0x08);  // DRIVER_OK, DRIVER_SENSE
    Check((a.status & 0x7E) == 0);                           // GOOD
    Check(key == -1 || key == 0x0 || key == 0x1);            // NO SENSE, RECOVERED ERROR
  }
  if (call_failed) Check(verdict != SgVerdict::Good);
  if (call_failed && a.ioctl_errno == ETIMEDOUT) Check(verdict == SgVerdict::NoAnswer);
  if (!call_failed && key == 0x0B) Check(verdict != SgVerdict::Good);  // ABORTED COMMAND
  delete[] exact;

  SENDCMDINPARAMS request{};
  IDEREGS& r = request.irDriveRegs;
  r.bFeaturesReg = byte(6);
  r.bSectorCountReg = byte(7);
  r.bSectorNumberReg = byte(8);
  r.bCylLowReg = byte(9);
  r.bCylHighReg = byte(10);
  r.bDriveHeadReg = byte(11);
  r.bCommandReg = byte(12);
  const Cdb16 cdb = AtaPassThroughCdb(request);
  Check(cdb[0] == 0x85);
  Check(cdb[1] == (4 << 1));  // PIO data-in, 28-bit, no multiple count
  Check(cdb[2] == 0x0E);      // from the device, in blocks given by the sector count
  Check(cdb[4] == r.bFeaturesReg && cdb[6] == r.bSectorCountReg && cdb[8] == r.bSectorNumberReg &&
        cdb[10] == r.bCylLowReg && cdb[12] == r.bCylHighReg && cdb[13] == r.bDriveHeadReg &&
        cdb[14] == r.bCommandReg);
  Check(cdb[3] == 0 && cdb[5] == 0 && cdb[7] == 0 && cdb[9] == 0 && cdb[11] == 0 && cdb[15] == 0);
  return 0;
}
