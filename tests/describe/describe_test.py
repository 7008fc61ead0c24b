#!/usr/bin/env python3
"""kittiwake-decode --describe: the descriptions give the decoder's values.

Beacons of every kind of raw value (the golden log's and random ones) go
through the decoder into an archive, which keeps each value as the double
the decoder computed. The Kaitai description, compiled and run by the Kaitai
tools, and the XTCE description's calibrators, evaluated step by step in
double, must give the same doubles to the last bit; the JSON description
must name every column the archive has.

usage: describe_test.py KITTIWAKE-DECODE KITTIWAKE-ARCHIVE GOLDEN.kss WORKDIR
"""
import json
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import xml.etree.ElementTree as ET

decode, archive, golden, work = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, file=sys.stderr)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
p = lambda name: os.path.join(work, name)


def describe(fmt):
    run = subprocess.run([decode, "--describe", fmt], capture_output=True, timeout=30)
    check(run.returncode == 0 and run.stderr == b"", "--describe %s: %d %r" % (fmt, run.returncode, run.stderr))
    return run.stdout


for fmt, expected in (("yaml", "--describe takes ksy, xtce or json"), ("ksy x.kss", "no log, output or live source")):
    run = subprocess.run([decode, "--describe"] + fmt.split(), capture_output=True, text=True, timeout=30)
    check(run.returncode == 2 and expected in run.stderr, "--describe %s: %d %r" % (fmt, run.returncode, run.stderr))

# Random beacons: every raw field takes values the golden log never shows
# (currents below the offset, counters past 2^31). The address is a valid
# one so that the reader takes each frame for a beacon.
with open(golden, "rb") as f:
    golden_bytes = f.read()
template = None
for frame in golden_bytes.split(b"\xc0"):
    unescaped = frame.replace(b"\xdb\xdc", b"\xc0").replace(b"\xdb\xdd", b"\xdb")
    if len(unescaped) == 205 and unescaped[0] == 0:
        template = unescaped
        break
check(template is not None, "no beacon in the golden log")
rng = random.Random(20261213)
log = bytearray()
for _ in range(300):
    beacon = bytearray(template)
    beacon[102:205] = bytes(rng.randrange(256) for _ in range(103))
    escaped = bytes(beacon).replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc")
    log += b"\xc0" + escaped + b"\xc0"
with open(p("random.kss"), "wb") as f:
    f.write(log)

db = p("values.sqlite")
for station, path in (("GOLDEN", golden), ("RANDOM", p("random.kss"))):
    run = subprocess.run([archive, "import", "--db", db, "--station", station, path], capture_output=True, timeout=60)
    check(run.returncode == 0, "import %s: %r" % (path, run.stderr))

description = json.loads(describe("json"))
columns = [channel["column"] for channel in description["channels"]]
check(description["length"] == 205 and len(columns) == 42, "JSON description: %r" % description.get("length"))
connection = sqlite3.connect(db)
stored = {row[1] for row in connection.execute("PRAGMA table_info(beacon)")}
check(set(columns) <= stored, "columns the archive does not have: %s" % (set(columns) - stored))
rows = connection.execute("SELECT frame, %s FROM beacon ORDER BY id" % ", ".join(columns)).fetchall()
check(len(rows) > 300, "beacons in the archive: %d" % len(rows))

# Kaitai: compile and run with the tools from the registry, installed as
# the lock file pins them (integrity-checked, no install scripts run).
for name in ("package.json", "package-lock.json", "kaitai_values.js"):
    shutil.copy(os.path.join(here, name), p(name))
npm = subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund"], cwd=work, capture_output=True,
                     text=True, timeout=300)
check(npm.returncode == 0, "npm ci: %s" % npm.stderr[-2000:])
with open(p("beacon.ksy"), "wb") as f:
    f.write(describe("ksy"))
with open(p("beacons.hex"), "w") as f:
    f.write("".join(bytes(row[0]).hex() + "\n" for row in rows))
node = subprocess.run(["node", p("kaitai_values.js"), p("beacon.ksy"), p("beacons.hex"), work], capture_output=True,
                      text=True, timeout=120)
check(node.returncode == 0, "node: %s" % node.stderr[-2000:])
kaitai = [json.loads(line) for line in node.stdout.splitlines()]
check(len(kaitai) == len(rows), "Kaitai decoded %d of %d beacons" % (len(kaitai), len(rows)))
wrong = [(i, column, row[k + 1], values[column])
         for i, (row, values) in enumerate(zip(rows, kaitai)) for k, column in enumerate(columns)
         if float(values[column]) != row[k + 1]]
check(not wrong, "Kaitai values differ from the decoder's: %r" % wrong[:5])

# XTCE: well formed, every parameter placed where the JSON says, and its
# calibrator, evaluated step by step in double, gives the decoder's value.
xtce = describe("xtce")
with open(p("beacon.xml"), "wb") as f:
    f.write(xtce)
check(shutil.which("xmllint") is not None, "xmllint is missing: tools/setup.sh installs it")
if shutil.which("xmllint"):
    lint = subprocess.run(["xmllint", "--noout", p("beacon.xml")], capture_output=True, text=True)
    check(lint.returncode == 0, "xmllint: %s" % lint.stderr)
ns = {"x": "http://www.omg.org/spec/XTCE/20180204"}
root = ET.fromstring(xtce)
types = {t.get("name"): t for t in root.find("x:TelemetryMetaData/x:ParameterTypeSet", ns)}
parameters = {q.get("name"): q.get("parameterTypeRef") for q in root.iter("{%s}Parameter" % ns["x"])}
places = {e.get("parameterRef"): int(e.find(".//x:FixedValue", ns).text)
          for e in root.iter("{%s}ParameterRefEntry" % ns["x"])}
check(sorted(parameters) == sorted(columns), "XTCE parameters: %r" % sorted(parameters))
operations = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b, "/": lambda a, b: a / b}


def calibrated(kind, raw):
    encoding = kind.find("x:IntegerDataEncoding", ns)
    calibrator = encoding.find("x:DefaultCalibrator/x:MathOperationCalibrator", ns)
    if calibrator is None:
        return raw
    stack = []
    for step in calibrator:
        tag = step.tag.split("}")[1]
        if tag == "ThisParameterOperand":
            stack.append(raw)
        elif tag == "ValueOperand":
            stack.append(int(step.text) if step.text.lstrip("-").isdigit() else float(step.text))
        else:
            b, a = stack.pop(), stack.pop()
            stack.append(operations[step.text](a, b))
    return stack[0]


wrong = []
for channel in description["channels"]:
    column, field = channel["column"], channel["field"]
    check(places.get(column) == field["offset"] * 8, "%s placed at bit %r" % (column, places.get(column)))
    kind = types[parameters[column]]
    check(int(kind.find("x:IntegerDataEncoding", ns).get("sizeInBits")) == field["width"] * 8, column)
    unit = kind.find("x:UnitSet/x:Unit", ns)
    check((unit.text if unit is not None else "") == channel["unit"], "%s unit" % column)
    k = columns.index(column)
    for row in rows:
        raw = int.from_bytes(row[0][field["offset"]:field["offset"] + field["width"]], "little")
        if calibrated(kind, raw) != row[k + 1]:
            wrong.append((column, raw, calibrated(kind, raw), row[k + 1]))
check(not wrong, "XTCE calibrations differ from the decoder's: %r" % wrong[:5])

# Limits: the XTCE alarms and the JSON carry the bounds, and a limit set
# that does not name a channel still takes its turn with the default bounds
# (the first set that holds applies, whether it names the channel or not).
with open(p("limits.toml"), "w") as f:
    f.write("""
[channel."Solar Volt"]
yellow_high = 5.0
[channel."Batt 1 Temp"]
red_low = 0
persistence = 3
[set.cold]
when = "Batt 1 Temp < 5"
[set.cold.channel."Batt 1 Temp"]
red_low = -10
[set.dark]
when = ["Solar Volt < 2.0", "Batt Curr <= 0"]
[set.dark.channel."Solar Volt"]
yellow_high = 1.5
""")


def alarms(kind):
    def ranges(element):
        return [(r.tag.split("}")[1], r.get("minInclusive"), r.get("maxInclusive"))
                for r in element.find("x:StaticAlarmRanges", ns)]
    default = kind.find("x:DefaultAlarm", ns)
    found = [("default", default.get("minViolations"), ranges(default))] if default is not None else []
    for context in kind.findall("x:ContextAlarmList/x:ContextAlarm", ns):
        match = [(c.get("parameterRef"), c.get("comparisonOperator"), c.get("value"))
                 for c in context.find("x:ContextMatch/x:ComparisonList", ns)]
        found.append((match, context.get("minViolations"), ranges(context)))
    return found


run = subprocess.run([decode, "--describe", "xtce", "--limits", p("limits.toml")], capture_output=True, timeout=30)
check(run.returncode == 0, "--describe xtce --limits: %r" % run.stderr)
root = ET.fromstring(run.stdout)
types = {t.get("name"): t for t in root.find("x:TelemetryMetaData/x:ParameterTypeSet", ns)}
cold = [("batt_1_temp", "<", "5.0")]
dark = [("solar_volt", "<", "2.0"), ("batt_curr", "<=", "0.0")]
check(alarms(types["solar_volt_type"]) == [("default", "1", [("WarningRange", None, "5.0")]),
                                           (cold, "1", [("WarningRange", None, "5.0")]),
                                           (dark, "1", [("WarningRange", None, "1.5")])],
      "solar volt alarms: %r" % alarms(types["solar_volt_type"]))
check(alarms(types["batt_1_temp_type"]) == [("default", "3", [("CriticalRange", "0.0", None)]),
                                            (cold, "3", [("CriticalRange", "-10.0", None)])],
      "battery temperature alarms: %r" % alarms(types["batt_1_temp_type"]))
check(alarms(types["batt_curr_type"]) == [], "an unbounded channel has alarms")
run = subprocess.run([decode, "--describe", "json", "--limits", p("limits.toml")], capture_output=True, timeout=30)
described = json.loads(run.stdout)
solar = next(c for c in described["channels"] if c["column"] == "solar_volt")
check(solar["limits"]["dark"]["yellowHigh"] == 1.5 and solar["limits"]["default"]["yellowHigh"] == 5.0 and
      "cold" not in solar["limits"], "JSON limits of Solar Volt: %r" % solar["limits"])
check([s["name"] for s in described["limits"]["sets"]] == ["cold", "dark"], "JSON limit sets")
with open(p("bad.toml"), "w") as f:
    f.write('[channel."No Such Channel"]\nred_low = 1\n')
run = subprocess.run([decode, "--describe", "xtce", "--limits", p("bad.toml")], capture_output=True, text=True,
                     timeout=30)
check(run.returncode == 1 and "bad.toml:1" in run.stderr and run.stdout == "", "bad limits: %r" % run.stderr)

if failures:
    sys.exit(1)
print("descriptions agree with the decoder on %d beacons" % len(rows))
