#!/usr/bin/env python3
"""Reference values of the play-index tests, computed with datetime and time in the zone of
the environment's TZ. Each argument is one request; one line is printed per request:

  date:<t>                          the automation date (days since 1899-12-30 as a double, repr)
                                    of the local time of the 64-bit time t
  local:<Y>-<M>-<D> <h>:<m>:<s>     the 64-bit time of that local time (daylight saving left to
                                    the zone), then its automation date
  trigger:<seconds>:<ms>            the text of a trigger event: 2000-01-01 00:00:00 local time
                                    plus the seconds, as local time, then the milliseconds
"""
import sys
import time
from datetime import datetime

DAY_ZERO = datetime(1899, 12, 30)


def automation_date(t):
    delta = datetime.fromtimestamp(t) - DAY_ZERO
    return delta.days + delta.seconds / 86400


def local_time(text):
    fields = time.strptime(text, "%Y-%m-%d %H:%M:%S")
    return int(time.mktime(fields[:8] + (-1,)))


def answer(request):
    kind, _, value = request.partition(":")
    if kind == "date":
        return repr(automation_date(int(value)))
    if kind == "local":
        t = local_time(value)
        return "%d %r" % (t, automation_date(t))
    if kind == "trigger":
        seconds, milliseconds = (int(v) for v in value.split(":"))
        base = time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, -1))
        local = time.localtime(base + seconds)
        return time.strftime("%Y-%m-%d %H:%M:%S", local) + ".%03d" % (milliseconds & 0xFFFF)
    raise SystemExit("unknown request " + request)


if __name__ == "__main__":
    time.tzset()
    for request in sys.argv[1:]:
        print(answer(request))
