#!/usr/bin/python3
"""The mission page in a real browser: headless Chromium driven by Selenium
against kittiwake-archive serve on a free loopback port.

usage: page_test.py KITTIWAKE-ARCHIVE FIXTURES WEB-ROOT WORKDIR [--docs-screenshot PNG]

Run it with /usr/bin/python3: Debian's python3-selenium belongs to that
interpreter. --docs-screenshot also saves the 1366 x 768 view to PNG.
"""
import calendar
import decimal
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_process import ServerProcess  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
DEADLINE = 60  # seconds for anything the page does: generous, builds differ

try:
    from selenium import webdriver
    from selenium.common.exceptions import JavascriptException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as error:
    sys.exit("page_test: Selenium is missing (%s): install python3-selenium (tools/setup.sh does) "
             "and run this with /usr/bin/python3" % error)
for program, package in ((CHROMIUM, "chromium"), (CHROMEDRIVER, "chromium-driver")):
    if not os.access(program, os.X_OK):
        sys.exit("page_test: %s is missing: install %s (tools/setup.sh does)" % (program, package))

args = sys.argv[1:]
docs_png = None
if "--docs-screenshot" in args:
    at = args.index("--docs-screenshot")
    docs_png = os.path.abspath(args[at + 1])
    del args[at:at + 2]
archive, fixtures, web_root, work = args

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)
    return condition


# ---- the archive: the golden log heard by four stations, one of them with
# a clock ten seconds ahead, so that the stations table has a flag to show.

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
db = os.path.join(work, "a.sqlite")
golden_path = os.path.join(fixtures, "golden.kss")
with open(golden_path, "rb") as f:
    golden = f.read()
ahead_path = os.path.join(work, "ahead.kss")
with open(ahead_path, "wb") as f:
    f.write(golden.replace(b"09:14:05", b"09:14:15"))
for call, log in (("KW1AAA", golden_path), ("KW1BBB", golden_path), ("KW1DDD", golden_path),
                  ("KW1CCC", ahead_path)):
    subprocess.run([archive, "import", "--quiet", "--db", db, "--station", call, log], check=True)

# A web root of the page's files plus what must never be served.
root = os.path.join(work, "root")
shutil.copytree(web_root, root)
outside = os.path.join(work, "outside.js")
with open(outside, "w") as f:
    f.write("// outside the web root\n")
os.symlink(outside, os.path.join(root, "linked.js"))
with open(os.path.join(root, ".hidden.js"), "w") as f:
    f.write("// hidden\n")
os.makedirs(os.path.join(root, "sub"))
shutil.copy(os.path.join(root, "app.js"), os.path.join(root, "sub", "app.js"))


# ---- what the page should show, in German: a decimal comma, no grouping

FIXED2 = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 30, 31, 32, 37, 38}
BOOLEAN = {27}


def german(index, value):
    if value is None:
        return ""
    if index in BOOLEAN:
        return "True" if value != 0 else "False"
    if index in FIXED2:
        # Half-way rounds away from zero, as the browser's number format does.
        text = str(decimal.Decimal(repr(value)).quantize(decimal.Decimal("0.01"), decimal.ROUND_HALF_UP))
        if text == "-0.00":
            text = "0.00"
        return text.replace(".", ",")
    if float(value).is_integer():
        return str(int(value))
    return format(value, ".15g").replace(".", ",")


def kiss_frames(data):
    """The un-escaped frames of a KISS log."""
    frames = []
    for chunk in data.split(b"\xc0"):
        frames.append(chunk.replace(b"\xdb\xdc", b"\xc0").replace(b"\xdb\xdd", b"\xdb"))
    return [f for f in frames if f]


# The frame posted: the golden log's first beacon with "Thres 1 Batt"
# (channel 22: two bytes, low first, at frame positions 149 and 150 counted
# from the KISS command byte as 1) raised to raw 700, which the decoder makes
# 700 * 3.3 / 1023 * 39 / 15 = 5.8709... V.
beacon = bytearray(next(f for f in kiss_frames(golden) if len(f) == 205 and f[0] == 0))
beacon[148:150] = (700).to_bytes(2, "little")
POSTED_VALUE = 700 * 3.3 / 1023 * 39 / 15
POSTED_TEXT = "5,87"
POSTED_TIME = "2018-02-21 09:20:00"
POSTED_STATION = "KW1EEE"
POSTED_FORM = {
    "noradID": "99999", "source": POSTED_STATION, "timestamp": "2018-02-21T09:20:00.000Z",
    "frame": beacon[1:].hex().upper(), "locator": "longLat", "longitude": "4.3570E", "latitude": "52.0116N",
}


# A second beacon, a minute later (its uptime differs, so it is a beacon of
# its own), posted once the archive keeps limits that it crosses.
second = bytearray(beacon)
second[107:111] = (int.from_bytes(beacon[107:111], "little") + 60).to_bytes(4, "little")
SECOND_FORM = dict(POSTED_FORM, timestamp="2018-02-21T09:21:00.000Z", frame=second[1:].hex().upper())
LIMITS = """
[channel."Thres 1 Batt"]
red_high = 5.0
[channel."Solar Volt"]
yellow_low = 100
"""


def make_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--lang=de-DE", "--window-size=1366,768", "--disable-dev-shm-usage",
                     "--disable-gpu"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root inside its sandbox
    options.add_experimental_option("prefs", {"intl.accept_languages": "de-DE,de"})
    browser = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    set_viewport(browser, 1366, 768)
    return browser


def set_viewport(browser, width, height):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})


def wait_for(browser, condition, what):
    """Waits until condition(browser) is truthy; records a failure on the deadline."""
    try:
        return WebDriverWait(browser, DEADLINE, poll_frequency=0.1,
                             ignored_exceptions=(JavascriptException,)).until(condition)
    except TimeoutException:
        check(False, "timed out waiting for " + what)
        return None


def text_of(browser, element_id):
    return browser.find_element(By.ID, element_id).text


def api(server, path):
    status, body = server.request("GET", path)
    if status != 200:
        raise RuntimeError("%s answered %d: %r" % (path, status, body[:200]))
    return json.loads(body)


def check_static_files(server):
    cases = [
        # path, status, content type (prefix), why
        ("/", 200, "text/html", "the page at the root"),
        ("/index.html", 200, "text/html", "the page by name"),
        ("/app.js", 200, "text/javascript", "the page's script"),
        ("/app.css", 200, "text/css", "the page's style"),
        ("/uPlot.iife.min.js", 200, "text/javascript", "the chart library"),
        ("/uPlot.min.css", 200, "text/css", "the chart library's style"),
        ("/uPlot.LICENSE", 200, "text/plain", "the chart library's licence"),
        ("/linked.js", 404, None, "a symbolic link out of the web root"),
        ("/.hidden.js", 404, None, "a hidden file"),
        ("/sub/app.js", 404, None, "a file in a folder below the root"),
        ("/sub/", 404, None, "a folder (no listing)"),
        ("/../a.sqlite", 404, None, "a file beside the root"),
        ("/%2e%2e/a.sqlite", 404, None, "a file beside the root, percent-encoded"),
        ("/..%2fa.sqlite", 404, None, "a file beside the root, encoded slash"),
        ("/missing.js", 404, None, "a file that is not there"),
    ]
    for path, status, content_type, why in cases:
        conn = server.connection()
        conn.putrequest("GET", path, skip_accept_encoding=True)
        conn.endheaders()
        response = conn.getresponse()
        body = response.read()
        conn.close()
        check(response.status == status, "%s (%s): status %d, want %d" % (path, why, response.status, status))
        if status == 200:
            check((response.getheader("Content-Type") or "").startswith(content_type),
                  "%s: content type %r" % (path, response.getheader("Content-Type")))
            check(response.getheader("Cache-Control") == "no-cache",
                  "%s: Cache-Control %r" % (path, response.getheader("Cache-Control")))
        elif status == 404:
            check(b"outside the web root" not in body and b"hidden" not in body, "%s: leaked %r" % (path, body))
    # A browser that has the page asks whether it changed: it has not.
    conn = server.connection()
    conn.request("GET", "/app.js")
    response = conn.getresponse()
    response.read()
    tag = response.getheader("ETag")
    conn.request("GET", "/app.js", headers={"If-None-Match": tag or "none"})
    again = conn.getresponse()
    again.read()
    conn.close()
    check(tag is not None and again.status == 304, "an unchanged file with its ETag: status %d" % again.status)


def check_beacon(browser, latest):
    check(text_of(browser, "beacon-record") == str(latest["record"]),
          "record %r, want %r" % (text_of(browser, "beacon-record"), latest["record"]))
    check(text_of(browser, "beacon-time") == latest["time"], "time %r" % text_of(browser, "beacon-time"))
    check(text_of(browser, "beacon-station") == latest["station"], "station %r" % text_of(browser, "beacon-station"))
    shown = browser.execute_script(
        "return Array.from({length: 42}, (_, i) => document.getElementById('value-' + i).textContent)")
    for index, value in enumerate(latest["values"]):
        check(shown[index] == german(index, value),
              "channel %d shows %r for %r, want %r" % (index, shown[index], value, german(index, value)))
    groups = browser.execute_script(
        "return ['CDH', 'EPS', 'COM'].map((g) => document.getElementById('group-' + g).rows.length)")
    check(groups == [9, 23, 10], "rows per group CDH, EPS, COM: %r" % groups)


def check_limits(server, browser):
    """Limits kept in the archive mark the values outside them, by colour and
    by a letter; the others stay as they were."""
    limits = os.path.join(work, "limits.toml")
    with open(limits, "w") as f:
        f.write(LIMITS)
    subprocess.run([archive, "limits", "--quiet", "--db", db, "--set", limits], check=True)
    status, body = server.post_form("/api/telemetry/", SECOND_FORM)
    check(status == 201, "posting the second frame: %d %r" % (status, body))
    marked = wait_for(browser, lambda b: text_of(b, "beacon-time") == "2018-02-21 09:21:00"
                      and "R" in text_of(b, "value-22"), "the limits' marks")
    if not check(marked, "no mark on the red value: %r" % text_of(browser, "value-22")):
        return
    looks = browser.execute_script("""
        return [22, 12, 0].map((i) => {
          const cell = document.getElementById('value-' + i);
          const mark = cell.querySelector('.limit-mark');
          return [cell.dataset.limit, mark ? mark.textContent : '', getComputedStyle(cell).color];
        });""")
    red, yellow, nominal = looks
    check(red[:2] == ["red-high", "R"] and yellow[:2] == ["yellow-low", "Y"] and nominal[:2] == ["nominal", ""],
          "limit states shown: %r" % looks)
    check(len({red[2], yellow[2], nominal[2]}) == 3, "red, yellow and nominal values look alike: %r" % looks)
    check(text_of(browser, "beacon-set") == "default", "limit set %r" % text_of(browser, "beacon-set"))
    browser.save_screenshot(os.path.join(work, "page-limits.png"))


def station_rows(browser):
    return browser.execute_script("""
        return Array.from(document.querySelectorAll('#stations-body tr')).map((row) =>
            Array.from(row.cells).map((cell) => cell.textContent.trim())
                .concat([row.querySelector('.clock-flag') !== null]));""")


def check_stations(browser, stations):
    rows = {row[0]: row for row in station_rows(browser)}
    check(sorted(rows) == sorted(s["call"] for s in stations), "stations shown: %r" % sorted(rows))
    flagged = {s["call"] for s in stations if s["clock"]["flag"]}
    check(flagged, "the fixture gives no station a clock flag: %r" % stations)
    for s in stations:
        row = rows.get(s["call"])
        if row is None:
            continue
        check(row[1:4] == [str(s["receptions"]), str(s["beacons"]), str(s["alone"])],
              "%s counts %r" % (s["call"], row[1:4]))
        check(row[7] == (s["call"] in flagged), "%s clock flag shown: %r" % (s["call"], row[7]))


def check_layout(browser, width, height):
    set_viewport(browser, width, height)
    fits = wait_for(browser, lambda b: b.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth"
        " && document.getElementById('chart').scrollWidth <= document.getElementById('chart').clientWidth"),
        "the page to fit %d pixels of width" % width)
    check(fits, "at %dx%d the page scrolls sideways" % (width, height))


def main():
    with ServerProcess(archive, ["--db", db, "--web-root", root]) as server:
        check_static_files(server)
        base = "http://127.0.0.1:%d/" % server.port
        browser = make_browser()
        try:
            browser.get(base)
            if not wait_for(browser, lambda b: b.execute_script("return window.kittiwake && window.kittiwake.ready"),
                            "the page's first load"):
                print(browser.find_element(By.TAG_NAME, "body").text, file=sys.stderr)
            check(not browser.find_element(By.ID, "page-problem").is_displayed(),
                  "the page reports: " + text_of(browser, "page-problem"))
            check(browser.execute_script("return navigator.language") == "de-DE", "the browser is not in German")

            check_beacon(browser, api(server, "/api/v1/beacons/latest"))
            check_stations(browser, api(server, "/api/v1/stations"))
            check(wait_for(browser, lambda b: text_of(b, "link-state") == "live", "the stream to open"),
                  "link state %r" % text_of(browser, "link-state"))
            chart = browser.execute_script("return window.kittiwake.chartData()")
            check(browser.execute_script("return window.kittiwake.chartChannel()") == 22, "default channel")
            check(len(chart[0]) > 0, "the chart is empty")

            paints = browser.execute_script(
                "return performance.getEntriesByType('paint').map((p) => [p.name, p.startTime])")
            for name, at in paints:
                print("%s: %.0f ms" % (name, at))
            origins = browser.execute_script(
                "return performance.getEntriesByType('resource').map((r) => new URL(r.name).origin)")
            check(all(o == base.rstrip("/") for o in origins), "the page loaded from elsewhere: %r" % origins)

            # A frame posted to the inbox appears on the page and in the chart.
            status, body = server.post_form("/api/telemetry/", POSTED_FORM)
            check(status == 201, "posting the frame: %d %r" % (status, body))
            wait_for(browser, lambda b: text_of(b, "beacon-station") == POSTED_STATION
                     and text_of(b, "value-22") == POSTED_TEXT, "the posted beacon on the page")
            check(text_of(browser, "beacon-time") == POSTED_TIME, "posted time %r" % text_of(browser, "beacon-time"))
            check(text_of(browser, "value-22") == POSTED_TEXT, "posted value %r" % text_of(browser, "value-22"))
            posted_x = time_of(POSTED_TIME)
            point = wait_for(browser, lambda b: next(
                ((x, v) for x, v in zip(*b.execute_script("return window.kittiwake.chartData()")[0:4:3])
                 if x == posted_x), None), "the posted beacon in the chart")
            check(point is not None and abs(point[1] - POSTED_VALUE) < 1e-9, "chart point %r" % (point,))
            wait_for(browser, lambda b: POSTED_STATION in {row[0] for row in station_rows(b)},
                     "the posting station in the stations table")
            latest = api(server, "/api/v1/beacons/latest")
            check(latest["station"] == POSTED_STATION, "latest is not the posted beacon: %r" % latest)
            check_beacon(browser, latest)

            browser.save_screenshot(os.path.join(work, "page.png"))
            if docs_png:
                browser.save_screenshot(docs_png)

            check_zoom(browser)
            check_keyboard_channel(browser, latest)
            check_layout(browser, 1366, 768)
            check_layout(browser, 390, 844)
            browser.save_screenshot(os.path.join(work, "page-phone.png"))
            set_viewport(browser, 1366, 768)
            check_limits(server, browser)
        finally:
            browser.quit()


def time_of(text):
    """Seconds since 1970 of an archive time, which is UTC."""
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


def check_keyboard_channel(browser, latest):
    """Back to the whole archive and another channel, by keyboard alone."""
    browser.find_element(By.ID, "chart-whole").send_keys(Keys.ENTER)
    select = browser.find_element(By.ID, "chart-channel")
    select.send_keys(Keys.HOME)  # channel 0 first, then down to 12
    for _ in range(12):
        select.send_keys(Keys.ARROW_DOWN)
    want = (time_of(latest["time"]), latest["values"][12])
    drawn = wait_for(browser, lambda b: (lambda c, d: c == 12 and d[0] and (d[0][-1], d[3][-1]) == want)(
        b.execute_script("return window.kittiwake.chartChannel()"),
        b.execute_script("return window.kittiwake.chartData()")), "channel 12 over the whole archive")
    if drawn:
        check("Solar Volt" in text_of(browser, "chart-summary"), "summary %r" % text_of(browser, "chart-summary"))


def check_zoom(browser):
    """Dragging over the chart's first part charts that part again, closer."""
    before = browser.execute_script("return [document.getElementById('chart-from').value,"
                                    " document.getElementById('chart-to').value]")
    over = browser.find_element(By.CSS_SELECTOR, "#chart .u-over")
    width = over.size["width"]
    # From the left edge (the offset counts from the middle) over a twentieth
    # of the width: the golden beacons lie there, the posted one far right.
    ActionChains(browser).move_to_element_with_offset(over, -width // 2 + 1, 0).click_and_hold() \
        .move_by_offset(width // 20, 0).release().perform()
    after = wait_for(browser, lambda b: (lambda r: r if r != before else None)(b.execute_script(
        "return [document.getElementById('chart-from').value, document.getElementById('chart-to').value]")),
        "the dragged range in the range inputs")
    if after:
        check(before[0] <= after[0] < after[1] < before[1], "zoomed range %r inside %r" % (after, before))
        low, high = (time_of(t.replace("T", " ")) for t in after)
        xs = wait_for(browser, lambda b: (lambda x: x if x and low <= min(x) and max(x) <= high else None)(
            b.execute_script("return window.kittiwake.chartData()[0]")), "the chart to hold only the dragged range")
        check(xs is not None, "after the drag the chart holds %r, outside %r" % (
            browser.execute_script("return window.kittiwake.chartData()[0]"), after))


main()
if failures:
    print("%d check(s) failed" % len(failures), file=sys.stderr)
    sys.exit(1)
print("page test passed")
