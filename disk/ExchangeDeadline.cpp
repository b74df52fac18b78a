/*
 * Keeps StuckCalls' ticket-to-drive map: Abandon files a ticket under its drive (a reused ticket
 * moves to the new drive), Returned erases it, and a drive stays stuck while any ticket names it.
 */
#include "disk/ExchangeDeadline.h"

namespace disk {

void StuckCalls::Abandon(const std::string& drive, std::int64_t ticket) {
  drive_of_[ticket] = drive;
}

void StuckCalls::Returned(std::int64_t ticket) {
  drive_of_.erase(ticket);
}

bool StuckCalls::IsStuck(const std::string& drive) const {
  for (const auto& [ticket, name] : drive_of_)
    if (name == drive) return true;
  return false;
}

std::vector<std::int64_t> StuckCalls::Tickets() const {
  std::vector<std::int64_t> tickets;
  tickets.reserve(drive_of_.size());
  for (const auto& [ticket, name] : drive_of_) tickets.push_back(ticket);
  return tickets;
}

}  // namespace disk
