// The attribute catalogue: the display name and the plain-language description
// of every SMART attribute id this program knows. English only, compiled in.
// The three characters outside ASCII are written as escapes (U+2014 em dash,
// U+00B0 degree sign, U+2019 right single quotation mark) so the source reads
// the same to every compiler whatever its input character set.
#include "disk/smart.h"

namespace disk {

// The texts are kept as UTF-8 and widened when asked for: half the size of
// UTF-16 literals in the program, and one conversion instead of a string
// built in every case.
std::u16string CatalogueText(const char8_t* s) {
  // Produces one UTF-16 unit per UTF-8 sequence and never a surrogate pair, which is why the texts
  // must stay inside the Basic Multilingual Plane.
  std::u16string text;
  while (*s != 0) {
    // Takes the lead byte and moves past it; continuation bytes are consumed by the branches
    // below.
    const unsigned c = *s++;
    if (c < 0x80) {
      text.push_back(static_cast<char16_t>(c));
    } else if ((c & 0xE0) == 0xC0) {
      // Two-byte sequence: 5 bits from the lead byte, 6 from the next. The degree sign, bytes C2
      // B0, gives (0x02 << 6) | 0x30 = 0xB0.
      text.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (*s++ & 0x3F)));
    } else {  // three bytes: every catalogue character lies in the BMP
      // Three-byte sequence: 4 bits from the lead byte and 6 from each of the two following. The
      // em dash, bytes E2 80 94, gives (0x2 << 12) | (0x00 << 6) | 0x14 = 0x2014.
      const unsigned c1 = *s++ & 0x3F;
      const unsigned c2 = *s++ & 0x3F;
      text.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | (c1 << 6) | c2));
    }
  }
  // An empty input gives an empty text, since the loop does not run.
  return text;
}

namespace {

// Returns a literal with static storage, so the pointer stays valid after the call and
// CatalogueText can read it at leisure. No text is built per call.
const char8_t* GetAttributeNameText(std::uint8_t Id) {
  switch (Id) {
    // Cases are plain ids with no ranges; an id absent from this list gets the default name, not a
    // neighbour's.
    case 1:
      return u8"Read Error Rate";
    case 2:
      return u8"Throughput Performance";
    case 3:
      return u8"Spin-Up Time";
    case 4:
      return u8"Start/Stop Count";
    case 5:
      return u8"Reallocated Sectors Count";
    case 6:
      return u8"Read Channel Margin";
    case 7:
      return u8"Seek Error Rate";
    case 8:
      return u8"Seek Time Performance";
    case 9:
      return u8"Power-On Hours";
    case 10:
      return u8"Spin Retry Count";
    case 11:
      return u8"Recalibration Retries";
    case 12:
      return u8"Device Power Cycle Count";
    case 13:
      return u8"Soft Read Error Rate";
    // Ids 187 and 189 share one name, so the table can show two rows named alike, told apart only
    // by their Id.
    case 187:
      return u8"Vendor Specific";
    case 189:
      return u8"Vendor Specific";
    case 190:
      return u8"Airflow Temperature / Temperature Difference from 100";
    case 191:
      return u8"G-sense error rate";
    case 192:
      return u8"Power-off Retract Count";
    case 193:
      return u8"Load/Unload Cycle";
    case 194:
      return u8"Temperature";
    case 195:
      return u8"Hardware ECC Recovered";
    case 196:
      return u8"Reallocation Event Count";
    case 197:
      return u8"Current Pending Sector Count";
    case 198:
      return u8"Uncorrectable Sector Count";
    case 199:
      return u8"UltraDMA CRC Error Count";
    case 200:
      return u8"Write Error Rate / Multi-Zone Error Rate";
    case 201:
      return u8"Soft Read Error Rate";
    // Id 201 repeats the name of id 13.
    case 202:
      return u8"Data Address Mark errors";
    case 203:
      return u8"Run Out Cancel";
    case 204:
      return u8"Soft ECC Correction";
    case 205:
      return u8"Thermal Asperity Rate (TAR)";
    case 206:
      return u8"Flying Height";
    case 207:
      return u8"Spin High Current";
    case 208:
      return u8"Spin Buzz";
    case 209:
      return u8"Offline Seek Performance";
    case 220:
      return u8"Disk Shift";
    // Id 221 carries nearly the name of 191, differing only in capitals.
    case 221:
      return u8"G-Sense Error Rate";
    case 222:
      return u8"Loaded Hours";
    case 223:
      return u8"Load/Unload Retry Count";
    case 224:
      return u8"Load Friction";
    case 225:
      return u8"Load/Unload Cycle Count";
    case 226:
      return u8"Load 'In'-time";
    case 227:
      return u8"Torque Amplification Count";
    case 228:
      return u8"Power- Off Retract Cycle";
    case 230:
      return u8"GMR Head Amplitude";
    // Id 231 repeats the name of 194, so two rows can both read "Temperature".
    case 231:
      return u8"Temperature";
    case 240:
      return u8"Head Flying Hours";
    case 250:
      return u8"Read Error Retry Rate";
    // Covers id 0, which marks an empty entry of the data page, and every id without a case, such
    // as 14 to 186. GetAttributeName is therefore never empty.
    default:
      return u8"Unknown attribute";
  }
}

// Same ids as the name switch apart from the four listed below; each of those, and every unknown
// id, falls to the default.
const char8_t* GetAttributeDescriptionText(std::uint8_t Id) {
  // Ids 187, 189, 197 and 206 have a name but no description.
  switch (Id) {
    case 1:
      // Adjacent literals join at compile time into one string. The source breaks add no
      // characters, so any space between words must sit inside a piece, as after "read/write".
      return u8"Indicates the rate of hardware read errors that occurred when reading data from a "
             u8"disk surface. Any number indicates a problem with either disk surface or "
             u8"read/write "
             u8"heads.";
    case 2:
      return u8"Overall (general) throughput performance of a hard disk drive. If the value of "
             u8"this "
             u8"attribute is decreasing there is a high probability that there is a problem with "
             u8"the disk.";
    case 3:
      return u8"Average time of spindle spin up (from zero RPM to fully operational).";
    case 4:
      return u8"A tally of spindle start/stop cycles.";
    case 5:
      return u8"Count of reallocated sectors. When the hard drive finds a read/write/verification "
             u8"error, it marks this sector as \"reallocated\" and transfers data to a special "
             u8"reserved area (spare area). This process is also known as remapping and "
             u8"\"reallocated\" sectors are called remaps. This is why, on modern hard disks, "
             u8"\"bad "
             u8"blocks\" cannot be found while testing the surface \u2014 all bad blocks are "
             u8"hidden "
             u8"in reallocated sectors. However, the more sectors that are reallocated, the more "
             u8"read/write speed will decrease.";
    case 6:
      return u8"Margin of a channel while reading data. The function of this attribute is not "
             u8"specified.";
    case 7:
      return u8"Rate of seek errors of the magnetic heads. If there is a failure in the mechanical "
             u8"positioning system, a servo damage or a thermal widening of the hard disk, seek "
             u8"errors arise. More seek errors indicates a worsening condition of a disk surface "
             u8"and the mechanical subsystem.";
    case 8:
      return u8"Average performance of seek operations of the magnetic heads. If this attribute is "
             u8"decreasing, it is a sign of problems in the mechanical subsystem.";
    case 9:
      return u8"Count of hours in power-on state. The raw value of this attribute shows total "
             u8"count "
             u8"of hours (or minutes, or seconds, depending on manufacturer) in power-on state.";
    case 10:
      return u8"Count of retry of spin start attempts. This attribute stores a total count of the "
             u8"spin start attempts to reach the fully operational speed under the condition that "
             u8"the first attempt was unsuccessful). An increase of this attribute value is a sign "
             u8"of problems in the hard disk mechanical subsystem.";
    case 11:
      return u8"This attribute indicates the number of times recalibration was requested (under "
             u8"the "
             u8"condition that the first attempt was unsuccessful). A decrease of this attribute "
             u8"value is a sign of problems in the hard disk mechanical subsystem.";
    case 12:
      return u8"This attribute indicates the count of full hard disk power on/off cycles.";
    case 13:
      return u8"Uncorrected read errors reported to the operating system. If the value is "
             u8"non-zero, "
             u8"you should back up your data.";
    case 190:
      // By this text, 35 degrees Celsius would show a current value of 100 - 35 = 65. The
      // degree-sign escape takes the two-byte branch of CatalogueText.
      return u8"Airflow temperature on Western Digital HDs (Same as temp. (C2), but current value "
             u8"is 50 less.) Value is equal to (100 -temp \u00B0C), allowing manufacturer to set a "
             u8"minimum threshold which corresponds to a maximum temperature.";
    case 191:
      return u8"Frequency of mistakes as a result of impact loads.";
    case 192:
      return u8"Number of times the heads are loaded off the media. Heads can be unloaded without "
             u8"actually powering off. (or Emergency Retract Cycle count -Fujitsu)";
    case 193:
      return u8"Count of load/unload cycles into head landing zone position.";
    case 194:
      return u8"Current internal temperature.";
    case 195:
      return u8"Time between ECC-corrected errors.";
    case 196:
      return u8"Count of remap operations. The raw value of this attribute shows the total number "
             u8"of attempts to transfer data from reallocated sectors to a spare area. Both "
             u8"successful & unsuccessful attempts are counted.";
    case 198:
      return u8"The total number of uncorrectable errors when reading/writing a sector. A rise in "
             u8"the value of this attribute indicates defects of the disk surface and/or problems "
             u8"in the mechanical subsystem.";
    case 199:
      return u8"The number of errors in data transfer via the interface cable as determined by "
             u8"ICRC "
             u8"(Interface Cyclic Redundancy Check).";
    case 200:
      return u8"The total number of errors when writing a sector.";
    case 201:
      return u8"Number of off-track errors. If non-zero, make a backup.";
    case 202:
      return u8"Number of Data Address Mark errors (or vendorspecific).";
    case 203:
      return u8"Number of ECC errors.";
    case 204:
      return u8"Number of errors corrected by software ECC.";
    case 205:
      return u8"Number of thermal asperity errors.";
    case 207:
      return u8"Amount of high current used to spin up the drive.";
    case 208:
      return u8"Number of buzz routines to spin up the drive.";
    case 209:
      // The apostrophe escape is three UTF-8 bytes and goes through the three-byte branch.
      return u8"Drive\u2019s seek performance during offline operations.";
    case 220:
      return u8"Distance the disk has shifted relative to the spindle (usually due to shock). Unit "
             u8"of measure is unknown.";
    case 221:
      return u8"The number of errors resulting from externally-induced shock & vibration.";
    case 222:
      return u8"Time spent operating under data load (movement of magnetic head armature)";
    case 223:
      return u8"Number of times head changes position.";
    case 224:
      return u8"Resistance caused by friction in mechanical parts while operating.";
    case 225:
      return u8"Total number of load cycles.";
    case 226:
      return u8"Total time of loading on the magnetic heads actuator (time not spent in parking "
             u8"area).";
    case 227:
      return u8"Number of attempts to compensate for platter speed variations.";
    case 228:
      return u8"The number of times the magnetic armature was retracted automatically as a result "
             u8"of cutting power.";
    case 230:
      return u8"Amplitude of \"thrashing\" (distance of repetitive forward/reverse head motion)";
    case 231:
      return u8"Drive Temperature";
    case 240:
      return u8"Time while head is positioning";
    case 250:
      return u8"Number of errors while reading from a disk.";
    // The empty literal widens to an empty text, which the header gives as the answer for ids
    // without a description.
    default:
      return u8"";
  }
}

}  // namespace

// Every name literal is plain ASCII, so only the one-byte branch of CatalogueText runs here. Each
// call builds a fresh string; nothing is cached.
std::u16string GetAttributeName(std::uint8_t Id) {
  return CatalogueText(GetAttributeNameText(Id));
}

// Descriptions can hold the escaped characters, so all three decoding branches of CatalogueText
// may run; the result is rebuilt on every call.
std::u16string GetAttributeDescription(std::uint8_t Id) {
  return CatalogueText(GetAttributeDescriptionText(Id));
}

}  // namespace disk
