// The NVMe catalogue: the display name and the plain-language description of
// each row of the health log table, by the field's byte offset in the log.
// English only, compiled in; the one character outside ASCII (U+00B0 degree
// sign) is written as an escape, as in the ATA catalogue.
#include "disk/nvme_health.h"

namespace disk {
namespace {

// The id is the field's byte offset in the health log. 0x20 is 32, Data Units Read; the eight
// sensors sit 2 bytes apart, 0xC8 to 0xD6 being 200 to 214. Any other byte, 0x04 (Spare Threshold)
// among them, gets the fallback name.
const char8_t* GetNvmeAttributeNameText(std::uint8_t Id) {
  switch (Id) {
    case 0x00:
      return u8"Critical Warning";
    case 0x01:
      return u8"Composite Temperature";
    case 0x03:
      return u8"Available Spare";
    case 0x05:
      return u8"Percentage Used";
    case 0x20:
      return u8"Data Units Read";
    case 0x30:
      return u8"Data Units Written";
    case 0x40:
      return u8"Host Read Commands";
    case 0x50:
      return u8"Host Write Commands";
    case 0x60:
      return u8"Controller Busy Time";
    case 0x70:
      return u8"Power Cycles";
    case 0x80:
      return u8"Power-On Hours";
    case 0x90:
      return u8"Unsafe Shutdowns";
    case 0xA0:
      return u8"Media and Data Integrity Errors";
    case 0xB0:
      return u8"Error Information Log Entries";
    case 0xC0:
      // 0xC0 and 0xC4 are the two 4-byte minute counters at 192 and 196.
      return u8"Warning Composite Temperature Time";
    case 0xC4:
      return u8"Critical Composite Temperature Time";
    case 0xC8:
      return u8"Temperature Sensor 1";
    case 0xCA:
      return u8"Temperature Sensor 2";
    case 0xCC:
      return u8"Temperature Sensor 3";
    case 0xCE:
      return u8"Temperature Sensor 4";
    case 0xD0:
      return u8"Temperature Sensor 5";
    case 0xD2:
      return u8"Temperature Sensor 6";
    case 0xD4:
      return u8"Temperature Sensor 7";
    case 0xD6:
      return u8"Temperature Sensor 8";
    default:
      return u8"Unknown attribute";
  }
}

// Same ids as the names above, but an unknown id yields an empty description rather than a
// fallback.
const char8_t* GetNvmeAttributeDescriptionText(std::uint8_t Id) {
  switch (Id) {
    case 0x00:
      // The listed values are bits 0 to 4 of the one-byte field, so 6 means both temperature and
      // reliability are flagged.
      return u8"Warning bits the controller sets: 1 spare space low, 2 temperature out of range, "
             u8"4 reliability degraded, 8 media made read-only, 16 volatile memory backup failed. "
             u8"Any value other than 0 needs attention; back up your data.";
    case 0x01:
      return u8"Current temperature of the controller and its media as one figure, converted from "
             u8"kelvin to \u00B0C. The threshold is the warning temperature the drive names; "
             u8"running above it for long shortens the drive's life and may slow it down.";
    case 0x03:
      return u8"Remaining spare capacity as a percentage of what the drive started with (100). "
             u8"Spare blocks replace worn-out ones. When the value falls to the threshold, the "
             u8"drive is near the end of its life.";
    case 0x05:
      return u8"Estimate of the drive's life used, in percent, from its actual use against the "
             u8"endurance its maker rates. It may pass 100; from 90 on, plan a replacement.";
    case 0x20:
      // One unit is 1000 blocks of 512 bytes, so a value of 2,000,000 stands for 1.024 TB.
      return u8"Amount of data the host has read from the drive, in units of 512,000 bytes.";
    case 0x30:
      return u8"Amount of data the host has written to the drive, in units of 512,000 bytes. "
             u8"Together with the drive's rated endurance it shows how much of its life is used.";
    case 0x40:
      return u8"Number of read commands the controller has completed.";
    case 0x50:
      return u8"Number of write commands the controller has completed.";
    case 0x60:
      return u8"Time the controller has spent busy with commands, in minutes.";
    case 0x70:
      return u8"Count of power-on cycles.";
    case 0x80:
      return u8"Count of hours in power-on state.";
    case 0x90:
      return u8"Count of times power was lost without the drive being told to shut down first. "
             u8"A rising count means power failures or hard resets, which put recently written "
             u8"data at risk.";
    case 0xA0:
      return u8"Number of times the controller found data it could not recover, or could not "
             u8"prove intact. Any number other than 0 indicates a problem with the media; back up "
             u8"your data.";
    case 0xB0:
      return u8"Number of entries the controller has written to its error information log over "
             u8"its life. A quickly rising count is worth a closer look.";
    case 0xC0:
      return u8"Minutes the drive has run with its composite temperature at or above the warning "
             u8"temperature and below the critical one.";
    case 0xC4:
      return u8"Minutes the drive has run with its composite temperature at or above the critical "
             u8"temperature. Any number other than 0 means the drive has overheated.";
    // All eight sensor offsets share one text; the row's name tells them apart.
    case 0xC8:
    case 0xCA:
    case 0xCC:
    case 0xCE:
    case 0xD0:
    case 0xD2:
    case 0xD4:
    case 0xD6:
      return u8"Current temperature of one of the drive's own sensors, converted from kelvin to "
             u8"\u00B0C. The maker decides where the sensor sits.";
    default:
      return u8"";
  }
}

}  // namespace

// The UTF-8 literal, whose only non-ASCII character is the escaped degree sign, goes through
// CatalogueText to become the returned string.
std::u16string GetNvmeAttributeName(std::uint8_t Id) {
  return CatalogueText(GetNvmeAttributeNameText(Id));
}

// An id without a description passes its empty text on through the same call.
std::u16string GetNvmeAttributeDescription(std::uint8_t Id) {
  return CatalogueText(GetNvmeAttributeDescriptionText(Id));
}

}  // namespace disk
