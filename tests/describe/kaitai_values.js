// Compiles the beacon's .ksy with the Kaitai Struct compiler and decodes
// each beacon (one hex line each) with the generated parser; prints the
// engineering values as JSON lines, named by instance.
//
// usage: node kaitai_values.js BEACON.KSY BEACONS.HEX WORKDIR
"use strict";
const fs = require("fs");
const path = require("path");
const yaml = require("js-yaml");
const compiler = require("kaitai-struct-compiler");
const KaitaiStream = require("kaitai-struct/KaitaiStream");

const [ksyPath, beaconsPath, work] = process.argv.slice(2);
const ksy = yaml.load(fs.readFileSync(ksyPath, "utf8"));
const names = Object.keys(ksy.instances).filter((name) => !name.startsWith("raw_"));

compiler.compile("javascript", ksy, null, false).then((files) => {
  for (const [name, text] of Object.entries(files)) {
    fs.writeFileSync(path.join(work, name), text);
  }
  const module = require(path.resolve(work, Object.keys(files)[0]));
  const Beacon = module.KittiwakeBeacon || module;
  const lines = fs.readFileSync(beaconsPath, "utf8").split("\n").filter((line) => line.length > 0);
  for (const line of lines) {
    const beacon = new Beacon(new KaitaiStream(Buffer.from(line, "hex")));
    const values = {};
    for (const name of names) {
      // String(x) is the shortest text that reads back as the same double.
      values[name] = String(beacon[toCamel(name)]);
    }
    process.stdout.write(JSON.stringify(values) + "\n");
  }
}, (error) => {
  process.stderr.write("the .ksy did not compile: " + error + "\n");
  process.exit(1);
});

// The generated parser names an instance in lower camel case.
function toCamel(name) {
  return name.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
}
