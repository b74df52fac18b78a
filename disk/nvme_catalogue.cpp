// The NVMe catalogue: the display name and the plain-language description of
// each row of the health log table, by the field's byte offset in the log.
// English only, compiled in; the one character outside ASCII (U+00B0 degree
// sign) is written as an escape, as in the ATA catalogue.
#include "disk/nvme_health.h"

namespace disk {

std::u16string GetNvmeAttributeName(std::uint8_t Id) {
  switch (Id) {
    case 0x00:
      return u"Critical Warning";
    case 0x01:
      return u"Composite Temperature";
    case 0x03:
      return u"Available Spare";
    case 0x05:
      return u"Percentage Used";
    case 0x20:
      return u"Data Units Read";
    case 0x30:
      return u"Data Units Written";
    case 0x40:
      return u"Host Read Commands";
    case 0x50:
      return u"Host Write Commands";
    case 0x60:
      return u"Controller Busy Time";
    case 0x70:
      return u"Power Cycles";
    case 0x80:
      return u"Power-On Hours";
    case 0x90:
      return u"Unsafe Shutdowns";
    case 0xA0:
      return u"Media and Data Integrity Errors";
    case 0xB0:
      return u"Error Information Log Entries";
    case 0xC0:
      return u"Warning Composite Temperature Time";
    case 0xC4:
      return u"Critical Composite Temperature Time";
    case 0xC8:
      return u"Temperature Sensor 1";
    case 0xCA:
      return u"Temperature Sensor 2";
    case 0xCC:
      return u"Temperature Sensor 3";
    case 0xCE:
      return u"Temperature Sensor 4";
    case 0xD0:
      return u"Temperature Sensor 5";
    case 0xD2:
      return u"Temperature Sensor 6";
    case 0xD4:
      return u"Temperature Sensor 7";
    case 0xD6:
      return u"Temperature Sensor 8";
    default:
      return u"Unknown attribute";
  }
}

std::u16string GetNvmeAttributeDescription(std::uint8_t Id) {
  switch (Id) {
    case 0x00:
      return u"Warning bits the controller sets: 1 spare space low, 2 temperature out of range, "
             u"4 reliability degraded, 8 media made read-only, 16 volatile memory backup failed. "
             u"Any value other than 0 needs attention; back up your data.";
    case 0x01:
      return u"Current temperature of the controller and its media as one figure, converted from "
             u"kelvin to \u00B0C. The threshold is the warning temperature the drive names; "
             u"running above it for long shortens the drive's life and may slow it down.";
    case 0x03:
      return u"Remaining spare capacity as a percentage of what the drive started with (100). "
             u"Spare blocks replace worn-out ones. When the value falls to the threshold, the "
             u"drive is near the end of its life.";
    case 0x05:
      return u"Estimate of the drive's life used, in percent, from its actual use against the "
             u"endurance its maker rates. It may pass 100; from 90 on, plan a replacement.";
    case 0x20:
      return u"Amount of data the host has read from the drive, in units of 512,000 bytes.";
    case 0x30:
      return u"Amount of data the host has written to the drive, in units of 512,000 bytes. "
             u"Together with the drive's rated endurance it shows how much of its life is used.";
    case 0x40:
      return u"Number of read commands the controller has completed.";
    case 0x50:
      return u"Number of write commands the controller has completed.";
    case 0x60:
      return u"Time the controller has spent busy with commands, in minutes.";
    case 0x70:
      return u"Count of power-on cycles.";
    case 0x80:
      return u"Count of hours in power-on state.";
    case 0x90:
      return u"Count of times power was lost without the drive being told to shut down first. "
             u"A rising count means power failures or hard resets, which put recently written "
             u"data at risk.";
    case 0xA0:
      return u"Number of times the controller found data it could not recover, or could not "
             u"prove intact. Any number other than 0 indicates a problem with the media; back up "
             u"your data.";
    case 0xB0:
      return u"Number of entries the controller has written to its error information log over "
             u"its life. A quickly rising count is worth a closer look.";
    case 0xC0:
      return u"Minutes the drive has run with its composite temperature at or above the warning "
             u"temperature and below the critical one.";
    case 0xC4:
      return u"Minutes the drive has run with its composite temperature at or above the critical "
             u"temperature. Any number other than 0 means the drive has overheated.";
    case 0xC8:
    case 0xCA:
    case 0xCC:
    case 0xCE:
    case 0xD0:
    case 0xD2:
    case 0xD4:
    case 0xD6:
      return u"Current temperature of one of the drive's own sensors, converted from kelvin to "
             u"\u00B0C. The maker decides where the sensor sits.";
    default:
      return std::u16string();
  }
}

}  // namespace disk
