/*
 * Turns local calendar readings into seconds that can be subtracted, formats spans, and keeps a
 * timer's record in the preferences as JSON. WriteTimerSaveTime stamps WallNow and the remaining
 * seconds; ReadTimerSaveTime brings them back, or leaves the caller's record as it was when the
 * key is absent. LocalSeconds does not check its fields, so a stored record has to pass
 * IsValidDate first.
 */
#include "rewards/wall_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/element.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "platform/system_device.h"

namespace fw {

namespace {
// The clock fields are compared by hand, while ok() rejects days the month lacks, such as 30
// February, with leap years counted. Second 60 passes, as a leap second may be read that way.
bool ValidCalendar(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60)
    return false;
  using namespace std::chrono;
  return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

// Two digits at least, the sign in front, as a span's components are shown.
std::string TwoDigits(int64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, v < 0 ? "-%02lld" : "%02lld", static_cast<long long>(v < 0 ? -v : v));
  return buffer;
}
}  // namespace

bool TimerSaveTime::IsValidDate() const { return ValidCalendar(Year, Month, Day, Hour, Minute, Second); }

TimerSaveTime TimerSaveTime::At(const LocalTime& now, double remainingSeconds) {
  return TimerSaveTime{now.year, now.month, now.day, now.hour, now.minute, now.second, remainingSeconds};
}

// Days since 1 January 1970 times 86400, plus the time of day: 2 January 1970, 01:00:00 gives
// 86400 + 3600 = 90000.
double LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                std::chrono::day{static_cast<unsigned>(day)}};
  return static_cast<double>(days.time_since_epoch().count()) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

double LocalSeconds(const LocalTime& t) { return LocalSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second); }

double LocalSeconds(const TimerSaveTime& t) { return LocalSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second); }

// Whole days drop out of the display: 90061 s (1 day, 1 h, 1 min, 1 s) shows "01:01:01". Division
// keeps the sign in each component, so -65.5 s shows "00:-01:-05".
std::string FormatSpan(double seconds) {
  // Whole seconds toward zero, as a span's components are read.
  auto total = static_cast<int64_t>(std::trunc(seconds));
  int64_t hours = (total / 3600) % 24;
  int64_t minutes = (total / 60) % 60;
  int64_t secs = total % 60;
  return TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(secs);
}

LocalTime WallNow() {
  if (Runtime::HasCurrent())
    if (Device* device = Runtime::Current().services.device) return device->Now();
  return LocalTimeOf(static_cast<int64_t>(std::time(nullptr)));
}

// The sign is taken off before the division, so it appears once in front: -65 s gives "-00:01:05",
// and 93784 s gives "1.02:03:04".
std::string OfflineSpanText(double seconds) {
  auto total = static_cast<long long>(seconds);
  std::string sign = total < 0 ? "-" : "";
  if (total < 0) total = -total;
  char buffer[64];
  long long days = total / 86400;
  if (days > 0)
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld:%02lld:%02lld", days, (total / 3600) % 24, (total / 60) % 60,
                  total % 60);
  else
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
  return sign + buffer;
}

namespace {
PreferenceStore* Prefs() { return Runtime::Current().services.prefs; }
}  // namespace

void ReadTimerSaveTime(const std::string& key, TimerSaveTime& saveTime) {
  if (PreferenceStore* prefs = Prefs(); prefs && prefs->HasKey(key))
    saveTime = FromJsonText<TimerSaveTime>(prefs->GetString(key));
}

void WriteTimerSaveTime(const std::string& key, double remainingSeconds, TimerSaveTime& saveTime) {
  PreferenceStore* prefs = Prefs();
  if (!prefs) return;
  saveTime = TimerSaveTime::At(WallNow(), remainingSeconds);
  prefs->SetString(key, ToJsonText(saveTime));
}

void ShowSpan(Element* text, double seconds) {
  if (!text) return;
  text->EnsureText().text = FormatSpan(seconds);
  // The shown second changes with the wall clock's: a window at rest draws it then, not sooner.
  if (Runtime::HasCurrent() && text->ActiveInHierarchy()) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    double intoSecond = std::chrono::duration<double>(now % std::chrono::seconds(1)).count();
    // At 0.3 s into a second this asks for a frame in 0.702 s; the extra 2 ms puts it just past
    // the change.
    Runtime::Current().WakeIn(1.0 - intoSecond + 0.002);
  }
}

}  // namespace fw
