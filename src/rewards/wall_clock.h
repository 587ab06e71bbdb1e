#pragma once
// Wall-clock helpers of the reward timers: the stored moment record and the hh:mm:ss display.
#include <cstdint>
#include <string>

#include "platform/device.h"
#include "platform/json_record.h"

namespace fw {

class Element;

// The local wall-clock moment a timer was torn down, and the seconds it still showed.
struct TimerSaveTime {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  double timer = 0;
  FW_RECORD(TimerSaveTime, Year, Month, Day, Hour, Minute, Second, timer)

  // False for a record never written (first launch) or with fields outside the calendar.
  bool IsValidDate() const;
  static TimerSaveTime At(const LocalTime& now, double remainingSeconds);
};

// Seconds of a local calendar moment on a continuous scale (the calendar fields, no zone), so
// two local readings subtract to the time between them.
double LocalSeconds(int year, int month, int day, int hour, int minute, int second);
double LocalSeconds(const LocalTime& t);
double LocalSeconds(const TimerSaveTime& t);

// "hh:mm:ss" of a span: the span's hour component (hours of the day part), minutes, seconds,
// each at least two digits; components of a negative span carry the sign.
std::string FormatSpan(double seconds);

// The device's local wall clock (the runtime's device service; the system clock without one).
LocalTime WallNow();

// A span as the offline time is logged: whole seconds as "hh:mm:ss", or "d.hh:mm:ss" beyond a
// day, a negative span with a leading "-".
std::string OfflineSpanText(double seconds);

// The timers' stored record under `key` in the preferences: read into `saveTime` when there is
// one; written as now plus the remaining seconds (and kept in `saveTime`) when there are
// preferences, else left alone.
void ReadTimerSaveTime(const std::string& key, TimerSaveTime& saveTime);
void WriteTimerSaveTime(const std::string& key, double remainingSeconds, TimerSaveTime& saveTime);

// Shows the span in `text` (FormatSpan).
void ShowSpan(Element* text, double seconds);

}  // namespace fw
