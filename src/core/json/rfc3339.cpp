/*
 * Converts between UTC time points and RFC 3339 text. Formatting splits an instant into a calendar
 * day and the time within it, then appends a fraction only as wide as needed. Parsing checks the
 * fixed positions first, then moves an index through the optional fraction and the offset, and
 * accepts the text only if that index lands exactly on its end. The parts are summed in 128-bit
 * integers and range-checked before they become a time point.
 */
#include "core/json/rfc3339.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace kavel::json {

using namespace std::chrono;

std::string format_rfc3339_utc(UtcTime t) {
  // floor rounds toward the past, so the time within the day stays non-negative before 1970 too:
  // one second before the epoch gives 1969-12-31 and 23:59:59.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const auto in_day = t - day;  // 0 .. 1 day
  const auto h = duration_cast<hours>(in_day);
  const auto m = duration_cast<minutes>(in_day - h);
  const auto s = duration_cast<seconds>(in_day - h - m);
  const auto ns = duration_cast<nanoseconds>(in_day - h - m - s).count();

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(h.count()), static_cast<int>(m.count()),
                        static_cast<int>(s.count()));
  std::string out(buf, static_cast<std::size_t>(n));
  if (ns != 0) {
    // Picks the narrowest width that loses nothing: 120000000 ns gives ".120", while 1500000 ns is
    // not whole milliseconds and gives ".001500".
    if (ns % 1000000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(ns / 1000000));
    } else if (ns % 1000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(ns / 1000));
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(ns));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out.append("+00:00");
  return out;
}

namespace {

// The bounds test comes before any read, so callers may pass a position near or past the end.
// After a false return, out may hold a partial number and must not be used.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view s) {
  const auto bad = [&]() {
    return Result<UtcTime>::failure("invalid RFC 3339 date-time: \"" + std::string(s) + "\"");
  };
  int y, mo, d, h, mi, sec;
  // The length test must come before s[4] is read. Once it passes, indexes 0 to 18 exist, which
  // covers every fixed position up to the seconds.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return bad();
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return bad();
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, sec)) {
    return bad();
  }
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return bad();

  std::size_t i = 19;
  std::int64_t frac_ns = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t count = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are consumed but not added, which truncates and keeps frac_ns below
      // one second. Shorter fractions are scaled up below: ".5" becomes 5, then 500000000.
      if (count < 9) frac_ns = frac_ns * 10 + (s[i] - '0');
      ++count;
      ++i;
    }
    if (count == 0) return bad();
    for (std::size_t k = count; k < 9; ++k) frac_ns *= 10;
  }
  if (i >= s.size()) return bad();
  std::int64_t offset_s = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) ||
        oh > 23 || om > 59) {
      return bad();
    }
    // The written time is local, so the offset is subtracted later: 10:00 at +02:00 gives 7200
    // here and 08:00 UTC.
    offset_s = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();

  // Four-digit years reach far beyond what 64-bit nanoseconds can hold, so the range test must see
  // the full sum before it is narrowed.
  const __int128 day_count = sys_days{ymd}.time_since_epoch().count();
  const __int128 secs = day_count * 86400 + h * 3600 + mi * 60 + sec - offset_s;
  const __int128 total = secs * 1000000000 + frac_ns;
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min()) {
    return Result<UtcTime>::failure("RFC 3339 date-time out of range: \"" + std::string(s) + "\"");
  }
  return UtcTime{nanoseconds{static_cast<std::int64_t>(total)}};
}

}  // namespace kavel::json
