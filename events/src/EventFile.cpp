/*
 * Turns picture file names into event and picture times, and spreads the pictures of one second
 * evenly over it. Parse splits a name into date, event time, picture time and sequence number, and
 * the getters work from what it stored, so it must succeed before the time getters are used.
 * EventData holds the files of one event and, before delivery, gives each a divisor derived from
 * the highest sequence in its group. GetTimeStamp then turns sequence and divisor into
 * milliseconds.
 */
#include "events/EventFile.h"

#include "platform/text.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/rational.hpp>
#include <boost/regex.hpp>

#include <sys/stat.h>

#include <cwctype>
#include <limits>

namespace {

namespace pt = boost::posix_time;
namespace greg = boost::gregorian;

KestraLib::CTimeStamp StampOf(const pt::ptime& t, int ms) {
  const greg::date d = t.date();
  const pt::time_duration of = t.time_of_day();
  return KestraLib::CTimeStamp(int(d.year()), int(d.month()), int(d.day()), int(of.hours()), int(of.minutes()),
                               int(of.seconds()), ms);
}

// hhmmss as a duration; the parts are not range-checked.
pt::time_duration TimeOfDay(const std::wstring& text) {
  const auto part = [&](std::size_t at) { return (text[at] - L'0') * 10 + (text[at + 1] - L'0'); };
  return pt::hours(part(0)) + pt::minutes(part(2)) + pt::seconds(part(4));
}

}  // namespace

struct EventFile::Impl {
  int sequence = 0;
  // Starts at 1 because GetTimeStamp divides by it, and a zero denominator makes boost::rational
  // throw.
  int divisor = 1;
  std::wstring folder;
  std::wstring name;
  pt::ptime eventTime{boost::date_time::not_a_date_time};
  pt::ptime pictureTime{boost::date_time::not_a_date_time};
};

EventFile::EventFile() : m_impl(std::make_unique<Impl>()) {}
EventFile::~EventFile() = default;

bool EventFile::IsReceivable(const std::wstring& folder, const std::wstring& name) {
  struct stat st {};
  const std::string path = platform::WideToUtf8(platform::JoinFolder(folder, name));
  // lstat does not follow a symbolic link, so a link fails the regular-file test even when its
  // target is a picture.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         std::uint64_t(st.st_size) <= KestraLib::FtpEventReceiver::kMaxPictureBytes;
}

bool EventFile::Parse(const std::wstring& folder, const std::wstring& name) {
  // Folder and name are kept even when the name is refused; the times and the sequence change only
  // once everything has been converted.
  m_impl->folder = folder;
  m_impl->name = name;
  try {
    static const boost::wregex pattern(LR"(^(\d{8})(\d{6})[masnfi](\d{6})_(\d*).jpg$)");
    std::wstring lower = name;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    boost::wsmatch match;
    if (!boost::regex_match(lower, match, pattern)) return false;
    // The digits convert directly: no locale is involved.
    const greg::date date = greg::from_undelimited_string(platform::WideToUtf8(match[1].str()));
    const pt::time_duration eventOf = TimeOfDay(match[2].str());
    const pt::time_duration pictureOf = TimeOfDay(match[3].str());
    const std::wstring digits = match[4].str();
    const int sequence = std::stoi(digits);  // empty or out of range: throws
    const pt::ptime eventTime(date, eventOf);
    greg::date pictureDate = date;
    // The name carries one date for two times, so a gap of over twelve hours means that midnight
    // lies between them. Event 00:00:05 with picture 23:59:58 gives -23:59:53, and the picture
    // moves to the day before; the reverse case moves it to the day after.
    const pt::time_duration diff = eventOf - pictureOf;
    if (diff < -pt::hours(12)) pictureDate -= greg::days(1);
    if (diff > pt::hours(12)) pictureDate += greg::days(1);
    const pt::ptime pictureTime(pictureDate, pictureOf);
    // Times the stamps cannot hold are refused here, not when the event is delivered.
    StampOf(eventTime, 0);
    StampOf(pictureTime, 0);
    m_impl->eventTime = eventTime;
    m_impl->pictureTime = pictureTime;
    m_impl->sequence = sequence;
    m_impl->divisor = sequence + 1;
    return sequence < std::numeric_limits<int>::max();  // its divisor must fit an int
  } catch (const std::exception&) {
    return false;
  }
}

std::wstring EventFile::GetName() const { return m_impl->name; }
std::wstring EventFile::GetFolder() const { return m_impl->folder; }

std::wstring EventFile::GetPath() const {
  if (m_impl->folder.empty() || m_impl->name.empty()) return L"";
  return platform::JoinFolder(m_impl->folder, m_impl->name);
}

KestraLib::CTimeStamp EventFile::GetTimeStamp() const {
  // The fraction of a second is sequence / divisor, cut to whole milliseconds: 3 of 5 gives 600, 2
  // of 3 gives 666. The result stays below 1000 as long as the divisor exceeds the sequence. The
  // product is taken in long long because a large sequence times 1000 would not fit an int.
  const boost::rational<long long> ms(static_cast<long long>(m_impl->sequence) * 1000, m_impl->divisor);
  return StampOf(m_impl->pictureTime, static_cast<int>(boost::rational_cast<long long>(ms)));
}

std::wstring EventFile::GetEventName() const {
  return platform::Utf8ToWide(pt::to_iso_string(m_impl->eventTime));
}

KestraLib::CTimeStamp EventFile::GetEventTime() const { return StampOf(m_impl->eventTime, 0); }

bool EventFile::IsSameTime(const EventFile& other) const {
  return m_impl->eventTime == other.m_impl->eventTime && m_impl->pictureTime == other.m_impl->pictureTime;
}

int EventFile::GetSequence() const { return m_impl->sequence; }
void EventFile::SetDivisor(int divisor) { m_impl->divisor = divisor; }

void EventData::Deliver() {
  // This has to come before delivery: until then a file has its own sequence + 1 as divisor, which
  // would put sequence 3 at 750 whatever the size of its group.
  AssignDivisors();
  IGroupEventData::Deliver();
}

KestraLib::CTimeStamp EventData::GetEventTime() const {
  if (files.empty()) KestraLib::FtpEventReceiver::ThrowLogic(kSource, 79, L"no EventFile");
  return (*files.begin())->GetEventTime();
}

// Walks backwards so that the first file met of each same-time group has its highest sequence.
// This relies on the files being ordered by time and then by sequence. With sequences 0 to 4 the
// divisor is 5, and the stamps fall at 0, 200, 400, 600 and 800 ms.
void EventData::AssignDivisors() {
  if (files.empty()) return;
  const EventFile* reference = files.rbegin()->get();
  int d = reference->GetSequence() + 1;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    if (!(*it)->IsSameTime(*reference)) {
      reference = it->get();
      d = reference->GetSequence() + 1;
    }
    (*it)->SetDivisor(d);
  }
}
